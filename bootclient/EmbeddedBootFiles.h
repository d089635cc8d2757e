#pragma once

#include <string_view>

/** One of the four boot files the program carries for the module: bootcode.bin and start.elf for the
    BCM2835/6/7, bootcode4.bin and start4.elf for the BCM2711. */
struct UsbBootEmbeddedFile
{
    const char* name;
    const unsigned char* data;
    int size;
};

/** The embedded file of exactly this name (case-sensitive), or null. */
const UsbBootEmbeddedFile* usb_boot_find_embedded_file(std::string_view name);
