/*
 * Plays a USB module through its boot, with the libusb entry points feeding their calls and
 * transfers in here and a phase deciding what the module answers and when it is listed. In the
 * boot ROM phase, bulk data fills a 24-byte boot message and then the first stage up to the length
 * that message declares. Closing after that sends the module away for reenumerationDelay, and a
 * later list call shows it again as a new device in the first-stage phase, which answers file
 * requests until it is closed. Each transfer is recorded before it is answered, and injected
 * errors, failTransfer and claimFailures let a test fail any step.
 */
#include "SimulatedModule.h"

#include "SimulatedLibusbTypes.h"

#include <libusb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace UsbSimulation
{

namespace
{
constexpr std::uint8_t vendorToDevice = 0x40;
constexpr std::uint8_t vendorToHost = 0xC0;
constexpr std::uint16_t bootResultRequest = 4;
constexpr std::uint16_t fileRequestRequest = 260;
constexpr std::size_t bootMessageSize = 24;

std::string Hex4(std::uint16_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}
} // namespace

std::string Transfer::Describe() const
{
    char text[128];
    if (control)
        std::snprintf(text, sizeof text, "control %02x %02x value %04x index %04x length %d timeout %u",
                      requestType, request, value, index, length, timeout);
    else
        std::snprintf(text, sizeof text, "bulk ep %u length %d timeout %u", endpoint, length, timeout);
    return text;
}

FileRequest FileRequest::Make(std::int32_t command, const std::string& name)
{
    FileRequest request;
    request.command = command;
    // A name longer than the array is cut to fit; a shorter one leaves the rest of the array as it
    // was initialised.
    std::copy_n(name.begin(), std::min(name.size(), request.name.size()), request.name.begin());
    return request;
}

SimulatedModule& SimulatedModule::Get()
{
    static SimulatedModule module;
    return module;
}

void SimulatedModule::Reset(Corvane::Platform::Clock& clockToUse)
{
    *this = SimulatedModule();
    clock = &clockToUse;
}

std::vector<std::string> SimulatedModule::DescribeTransfers() const
{
    std::vector<std::string> descriptions;
    for (const auto& transfer : transfers)
        descriptions.push_back(transfer.Describe());
    return descriptions;
}

//==============================================================================
int SimulatedModule::Init()
{
    calls.push_back("init");
    if (initError != 0)
        return initError;
    ++openContexts;
    return 0;
}

void SimulatedModule::Exit()
{
    calls.push_back("exit");
    --openContexts;
}

void SimulatedModule::SetLogLevel(int level)
{
    calls.push_back("log level " + std::to_string(level));
}

std::vector<libusb_device*> SimulatedModule::ListDevices()
{
    ++deviceListCalls;
    std::vector<libusb_device*> list;
    // The other devices come first, so the client has to pass them over.
    if (devices.empty())
        for (const auto& [vendor, product] : otherDevices)
            devices.push_back(std::make_unique<libusb_device>(libusb_device{{product, 0, 1}, vendor}));
    // The other devices are created on the first call and so take the first slots of devices;
    // later calls list those same slots, and a shown module is appended after them.
    for (std::size_t i = 0; i < otherDevices.size(); ++i)
        list.push_back(devices[i].get());
    // The module appears or returns only when a list is asked for after its time has come.
    if (auto* shown = ShowModule())
        list.push_back(shown);
    return list;
}

Appearance SimulatedModule::AppearanceOf(const libusb_device* device, std::uint16_t& vendor) const
{
    vendor = device->vendor;
    return device->appearance;
}

int SimulatedModule::Open(libusb_device* device, libusb_device_handle** handle)
{
    calls.push_back("open " + Hex4(device->appearance.product));
    if (openError != 0)
        return openError;
    *handle = new libusb_device_handle{device};
    ++openHandles;
    // A new session with the boot ROM starts its reception afresh.
    if (device == module && phase == Phase::bootRom)
    {
        // Reopening the boot ROM drops a half-received boot message and first stage, so a client
        // that retries sends both from the start.
        bootMessage.clear();
        receivedFirstStage.clear();
    }
    return 0;
}

void SimulatedModule::Close(libusb_device_handle* handle)
{
    calls.push_back("close " + Hex4(handle->device->appearance.product));
    // Closing after the first stage has arrived sends the module away until now plus
    // reenumerationDelay, and closing in the first stage ends it for good; closing in the boot ROM
    // phase changes nothing.
    if (handle->device == module && module != nullptr)
    {
        if (phase == Phase::booted)
        {
            phase = Phase::away;
            returnsAt = clock->GetMilliseconds() + reenumerationDelay;
            module = nullptr;
        }
        else if (phase == Phase::firstStage)
        {
            phase = Phase::gone;
            module = nullptr;
        }
    }
    delete handle;
    --openHandles;
}

int SimulatedModule::Claim(libusb_device_handle* handle, int interfaceNumber)
{
    calls.push_back("claim " + std::to_string(interfaceNumber));
    if (claimFailures > 0)
    {
        // A claimFailures of 2 makes the first two claims fail as busy, and the third succeeds if
        // the interface exists.
        --claimFailures;
        return LIBUSB_ERROR_BUSY;
    }
    return interfaceNumber < handle->device->appearance.interfaceCount ? 0 : LIBUSB_ERROR_NOT_FOUND;
}

int SimulatedModule::Record(const libusb_device_handle* handle, Transfer transfer)
{
    // A transfer is recorded even when it then fails, so DescribeTransfers shows every attempt.
    transfers.push_back(std::move(transfer));
    if (failTransfer)
        if (const int result = failTransfer(transfers.back()); result != 0)
        {
            // A transfer that times out has waited its whole time-out first.
            if (result == LIBUSB_ERROR_TIMEOUT && clock != nullptr)
                clock->Sleep(static_cast<int>(transfers.back().timeout));
            return result;
        }
    // A handle whose device is no longer the module (sent away, gone, or an earlier appearance)
    // gets LIBUSB_ERROR_NO_DEVICE.
    return IsCurrent(handle) ? 0 : LIBUSB_ERROR_NO_DEVICE;
}

int SimulatedModule::Control(libusb_device_handle* handle, Transfer made, unsigned char* data)
{
    if (const int result = Record(handle, std::move(made)); result != 0)
        return result;
    const auto& transfer = transfers.back();

    // In the first stage, data sent out opens a new answer keyed by value in the low 16 bits and
    // index in the high ones (value 3, index 1 give 0x10003), and the bulk data after it fills
    // that answer.
    if (transfer.requestType == vendorToDevice)
    {
        if (phase == Phase::firstStage)
            answers.push_back({transfer.value | (transfer.index << 16), {}});
        return 0;
    }
    if (transfer.requestType != vendorToHost)
        return LIBUSB_ERROR_PIPE;

    if ((phase == Phase::bootRom || phase == Phase::booted) && transfer.value == bootResultRequest &&
        transfer.length >= 4)
    {
        // The result goes out little-endian: 0x12345678 fills data with 78 56 34 12.
        for (int i = 0; i < 4; ++i)
            data[i] = static_cast<unsigned char>(static_cast<std::uint32_t>(bootResult) >> (8 * i));
        return 4;
    }
    if (phase == Phase::firstStage && transfer.value == fileRequestRequest && transfer.length >= 260)
    {
        // With repeatFileRequests the list starts over once used up; without it, or when the list
        // is empty, the call fails with LIBUSB_ERROR_NO_DEVICE.
        if (nextRequest >= fileRequests.size() && repeatFileRequests)
            nextRequest = 0;
        if (nextRequest >= fileRequests.size())
            return LIBUSB_ERROR_NO_DEVICE; // gone to boot
        const auto& request = fileRequests[nextRequest++];
        for (int i = 0; i < 4; ++i)
            data[i] = static_cast<unsigned char>(static_cast<std::uint32_t>(request.command) >> (8 * i));
        std::memcpy(data + 4, request.name.data(), request.name.size());
        return 260;
    }
    return LIBUSB_ERROR_PIPE;
}

int SimulatedModule::Bulk(libusb_device_handle* handle, Transfer made, int* transferred)
{
    *transferred = 0;
    if (const int result = Record(handle, std::move(made)); result != 0)
        return result;

    const auto& data = transfers.back().data;
    if (phase == Phase::bootRom)
    {
        // The size is checked before the insert, so a transfer that starts below 24 bytes goes
        // whole into the boot message, even past 24.
        if (bootMessage.size() < bootMessageSize)
        {
            bootMessage.insert(bootMessage.end(), data.begin(), data.end());
        }
        else
        {
            receivedFirstStage.insert(receivedFirstStage.end(), data.begin(), data.end());
            // The boot message's first 4 bytes, little-endian, give the first stage's length: 00
            // 10 00 00 declares 4096, and the phase turns booted only when exactly 4096 bytes have
            // arrived.
            std::uint32_t declared = 0;
            for (int i = 0; i < 4; ++i)
                declared |= static_cast<std::uint32_t>(bootMessage[static_cast<std::size_t>(i)]) << (8 * i);
            if (receivedFirstStage.size() == declared)
                phase = Phase::booted;
        }
    }
    else if (phase == Phase::firstStage)
    {
        // First-stage bulk data with no control transfer before it to open an answer is refused.
        if (answers.empty())
            return LIBUSB_ERROR_PIPE;
        answers.back().data.insert(answers.back().data.end(), data.begin(), data.end());
    }
    *transferred = transfers.back().length;
    return 0;
}

//==============================================================================
bool SimulatedModule::IsCurrent(const libusb_device_handle* handle) const
{
    return module != nullptr && handle->device == module;
}

libusb_device* SimulatedModule::ShowModule()
{
    const auto now = clock->GetMilliseconds();
    const auto show = [this](const Appearance& appearance)
    {
        // Each appearance is a new device, so handles to an earlier one stop being current.
        devices.push_back(std::make_unique<libusb_device>(libusb_device{appearance, 0x0a5c}));
        return devices.back().get();
    };

    switch (phase)
    {
    case Phase::bootRom:
        // A negative appearsAt keeps the boot ROM hidden; once shown, it is the same device on
        // every list.
        if (appearsAt < 0 || now < appearsAt)
            return nullptr;
        if (module == nullptr)
            module = show(bootRom);
        return module;
    case Phase::away:
        // A negative reenumerationDelay keeps the module away for good; otherwise it comes back
        // once, in the first-stage phase.
        if (reenumerationDelay < 0 || now < returnsAt)
            return nullptr;
        phase = Phase::firstStage;
        module = show(firstStage);
        return module;
    case Phase::booted:
    case Phase::firstStage:
        return module;
    case Phase::gone:
        break;
    }
    return nullptr;
}

} // namespace UsbSimulation
