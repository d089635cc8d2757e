#pragma once

#include "UsbBootFile.h"
#include "UsbBootScreen.h"

#include <libusb.h>

#include <atomic>
#include <cstdint>

/*
    The host side of the Raspberry Pi module's USB boot: finds the module's boot ROM on the bus, sends
    it the first-stage boot file, then serves the files the running first stage asks for, all from the
    boot files embedded in the program.

    Diagnostics are lines on the standard output (a few on the standard error); the user sees only the
    status texts and stages reported to the screen.
*/

/** The process-wide abort flag, 0 or 1: raised by the USB boot screen's Cancel and cleared by its
    SetPackage. The device search reads it after every attempt and the file server before every request,
    and each gives up (result -2) when it is 1. */
extern std::atomic<std::uint8_t> usb_boot_abort;

/** Boots the module. Returns 0 once it has booted through its second stage, -2 when usb_boot_abort
    stopped the device search or the file server, and -1 when the USB library cannot be initialised, a
    boot step fails fatally, the device does not come back within 60 s after the first stage, or its
    file requests cannot be read for 60 s or go on past a thousand. Waits on
    Corvane::Platform::Clock::Current(). */
int usb_boot_main(Corvane::Common::UsbBootScreen& screen);

/** Looks for the module on the bus and opens the first one found. Returns -1 when the boot cannot go
    on (the first-stage file cannot be prepared, access to the device is refused), else 0 with the open
    device in *device, or null when there was none or it could not be opened. */
int usb_boot_find_device(libusb_context* context, libusb_device_handle** device);

/** The boot ROM stage: announces and sends the first-stage file. Returns the boot result (0 on
    success) or -1. */
int usb_boot_send_bootcode(libusb_device_handle* device);

/** The first stage's file server: answers its requests until it is done or gone. Returns 0, -2 when
    usb_boot_abort stopped it, or -1 (also when its requests could not be read for 60 s, and after a
    thousand requests, far more than a real boot makes). */
int usb_boot_serve_files(libusb_device_handle* device);

/** Announces length, then sends the data in bulk blocks of at most 16 KiB. Returns the bytes sent,
    or the announcement's negative library code when that failed. */
int usb_boot_ep_write(const void* data, int length, libusb_device_handle* device);

/** The embedded boot file of this name from the set of the device found last, open for reading; null
    for any other name and for names containing "..". */
UsbBootFilePtr usb_boot_open_embedded_file(const char* name);

/** A new temporary file (prefix "SC") holding the data, opened again with mode; null on failure. */
UsbBootFilePtr usb_boot_make_temp_file(const void* data, int length, const char* mode);
