#pragma once

#include "SimulatedModule.h"

// The library's opaque types, as the simulation has them.

struct libusb_context
{
};

struct libusb_device
{
    UsbSimulation::Appearance appearance;
    std::uint16_t vendor = 0x0a5c;
};

struct libusb_device_handle
{
    libusb_device* device = nullptr;
};
