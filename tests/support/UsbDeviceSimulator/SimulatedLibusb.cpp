// libusb's functions that the boot client calls, answered by the simulated module.

#include "SimulatedLibusbOptions.h"
#include "SimulatedLibusbTypes.h"

#include <libusb.h>

#include <cstring>

using UsbSimulation::SimulatedModule;
using UsbSimulation::Transfer;

namespace
{
// Every entry point forwards to the one process-wide module, so a test sets up and inspects that
// same object.
SimulatedModule& Module()
{
    return SimulatedModule::Get();
}
} // namespace

int LIBUSB_CALL libusb_init(libusb_context** context)
{
    // A context is allocated only on success, so an injected init error leaves *context null and
    // nothing to free.
    const int result = Module().Init();
    *context = result == 0 ? new libusb_context : nullptr;
    return result;
}

void LIBUSB_CALL libusb_exit(libusb_context* context)
{
    Module().Exit();
    delete context;
}

// libusb_set_option itself is in SimulatedLibusbOptions.c.
void SimulatedLibusbSetLogLevel(int level)
{
    Module().SetLogLevel(level);
}

ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context*, libusb_device*** list)
{
    const auto devices = Module().ListDevices();
    // One extra slot holds the null terminator; the returned count leaves it out, so three devices
    // give 3 in a four-slot array.
    auto* array = new libusb_device*[devices.size() + 1];
    std::copy(devices.begin(), devices.end(), array);
    array[devices.size()] = nullptr;
    *list = array;
    // openLists and openConfigs go up here and down in the matching free, so a test can check that
    // every list and descriptor was released.
    ++Module().openLists;
    return static_cast<ssize_t>(devices.size());
}

void LIBUSB_CALL libusb_free_device_list(libusb_device** list, int)
{
    // Only the array is freed; the devices stay owned by the module, whatever the unref flag says.
    delete[] list;
    --Module().openLists;
}

int LIBUSB_CALL libusb_get_device_descriptor(libusb_device* device,
                                             struct libusb_device_descriptor* descriptor)
{
    std::uint16_t vendor = 0;
    const auto appearance = Module().AppearanceOf(device, vendor);
    // Zeroed first, so fields the simulation does not set read as 0.
    std::memset(descriptor, 0, sizeof *descriptor);
    descriptor->bLength = LIBUSB_DT_DEVICE_SIZE;
    descriptor->bDescriptorType = LIBUSB_DT_DEVICE;
    descriptor->idVendor = vendor;
    descriptor->idProduct = appearance.product;
    descriptor->iSerialNumber = appearance.serialNumberIndex;
    descriptor->bNumConfigurations = 1;
    return 0;
}

int LIBUSB_CALL libusb_get_active_config_descriptor(libusb_device* device,
                                                    struct libusb_config_descriptor** config)
{
    // An injected error returns before anything is allocated or counted.
    if (Module().configError != 0)
        return Module().configError;
    std::uint16_t vendor = 0;
    *config = new libusb_config_descriptor{};
    (*config)->bNumInterfaces =
        static_cast<std::uint8_t>(Module().AppearanceOf(device, vendor).interfaceCount);
    ++Module().openConfigs;
    return 0;
}

void LIBUSB_CALL libusb_free_config_descriptor(struct libusb_config_descriptor* config)
{
    // A null pointer is ignored and leaves the count alone.
    if (config == nullptr)
        return;
    delete config;
    --Module().openConfigs;
}

int LIBUSB_CALL libusb_open(libusb_device* device, libusb_device_handle** handle)
{
    return Module().Open(device, handle);
}

void LIBUSB_CALL libusb_close(libusb_device_handle* handle)
{
    if (handle != nullptr)
        Module().Close(handle);
}

libusb_device* LIBUSB_CALL libusb_get_device(libusb_device_handle* handle)
{
    // Reads the handle directly, without the module, so it also works for a handle to a module
    // that has gone away.
    return handle->device;
}

int LIBUSB_CALL libusb_claim_interface(libusb_device_handle* handle, int interfaceNumber)
{
    return Module().Claim(handle, interfaceNumber);
}

int LIBUSB_CALL libusb_control_transfer(libusb_device_handle* handle, uint8_t requestType, uint8_t request,
                                        uint16_t value, uint16_t index, unsigned char* data, uint16_t length,
                                        unsigned int timeout)
{
    // Control transfers keep no copy of the buffer: the module writes an answer straight into
    // data.
    Transfer transfer;
    transfer.requestType = requestType;
    transfer.request = request;
    transfer.value = value;
    transfer.index = index;
    transfer.length = length;
    transfer.timeout = timeout;
    return Module().Control(handle, transfer, data);
}

int LIBUSB_CALL libusb_bulk_transfer(libusb_device_handle* handle, unsigned char endpoint,
                                     unsigned char* data, int length, int* transferred, unsigned int timeout)
{
    Transfer transfer;
    transfer.control = false;
    transfer.endpoint = endpoint;
    transfer.length = length;
    transfer.timeout = timeout;
    // The buffer is copied whatever the direction, so the module sees what was sent out.
    transfer.data.assign(data, data + length);
    int ignored = 0;
    // transferred may be null; a local stands in so that the module can always write the count.
    return Module().Bulk(handle, transfer, transferred != nullptr ? transferred : &ignored);
}
