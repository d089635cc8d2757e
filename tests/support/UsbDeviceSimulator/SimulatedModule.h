#pragma once

#include "Platform/Clock.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct libusb_device;
struct libusb_device_handle;

namespace UsbSimulation
{

/** One transfer the host made, as the device saw it. */
struct Transfer
{
    bool control = true;
    std::uint8_t requestType = 0;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint8_t endpoint = 0;
    int length = 0;
    unsigned int timeout = 0;
    std::vector<unsigned char> data; // what the host sent in a bulk transfer

    /** For example "control 40 00 value 0018 index 0000 length 0 timeout 1000" or
        "bulk ep 1 length 16384 timeout 5000". */
    std::string Describe() const;
};

/** How the module shows itself on the bus in one of its stages. */
struct Appearance
{
    std::uint16_t product = 0x2763;
    std::uint8_t serialNumberIndex = 0;
    int interfaceCount = 1;
};

/** A request of the running first stage: its command and the 256 bytes of its name field. */
struct FileRequest
{
    std::int32_t command = 0;
    std::array<char, 256> name{};

    static FileRequest Make(std::int32_t command, const std::string& name);
};

/** What the host sent in answer to one file request: the length it announced and the data after it. */
struct Answer
{
    int announced = 0;
    std::vector<unsigned char> data;
};

/**
    The Raspberry Pi module as the libusb functions of this library present it: its boot ROM shows on
    the bus from a moment of the clock, takes the boot message and the first-stage file, answers the
    boot result and, once the host lets go of it, leaves the bus and comes back as the running first
    stage, which asks its file requests and then leaves to boot.

    Reset it before each test; set the behaviour, run the client, then read what happened.
*/
class SimulatedModule
{
public:
    static SimulatedModule& Get();

    /** Forgets all behaviour and records; the clock decides when the module shows. */
    void Reset(Corvane::Platform::Clock& clock);

    //==============================================================================
    Appearance bootRom;
    Appearance firstStage{0x2764, 1, 1};
    std::int64_t appearsAt = 0; // when the boot ROM shows; negative: never
    std::int64_t reenumerationDelay =
        500; // from the host closing the booted ROM to the first stage; negative: never
    std::int32_t bootResult = 0;
    std::vector<FileRequest> fileRequests; // in order; after the last one the first stage is gone
    bool repeatFileRequests = false;       // after the last one the first again: a stage that never ends
    int initError = 0;
    int openError = 0;
    int configError = 0;
    int claimFailures = 0; // how many claims fail before one succeeds
    std::vector<std::pair<std::uint16_t, std::uint16_t>> otherDevices; // (vendor, product), always present

    /** Decides a transfer's result before it happens (it is recorded either way): 0 lets it happen.
        LIBUSB_ERROR_TIMEOUT sleeps the transfer's time-out on the clock first, as a real one waits. */
    std::function<int(const Transfer&)> failTransfer;

    //==============================================================================
    std::vector<Transfer> transfers;
    std::vector<std::string> calls; // "init", "log level 0", "open 2763", "claim 0", "close 2763", "exit"
    std::vector<unsigned char> bootMessage;
    std::vector<unsigned char> receivedFirstStage;
    std::vector<Answer> answers; // the first stage's, one per request
    int deviceListCalls = 0;
    int openHandles = 0;
    int openLists = 0;
    int openConfigs = 0;
    int openContexts = 0;

    std::vector<std::string> DescribeTransfers() const;

    //==============================================================================
    // The libusb functions' side.
    int Init();
    void Exit();
    void SetLogLevel(int level);
    std::vector<libusb_device*> ListDevices();
    Appearance AppearanceOf(const libusb_device* device, std::uint16_t& vendor) const;
    int Open(libusb_device* device, libusb_device_handle** handle);
    void Close(libusb_device_handle* handle);
    int Claim(libusb_device_handle* handle, int interfaceNumber);
    int Control(libusb_device_handle* handle, Transfer transfer, unsigned char* data);
    int Bulk(libusb_device_handle* handle, Transfer transfer, int* transferred);

private:
    enum class Phase
    {
        bootRom, // showing from appearsAt
        booted,  // has its first stage; leaves when the host closes it
        away,    // re-enumerating
        firstStage,
        gone
    };

    /** Keeps the transfer; answers the result it is to fail with, else 0. */
    int Record(const libusb_device_handle* handle, Transfer transfer);
    bool IsCurrent(const libusb_device_handle* handle) const;
    libusb_device* ShowModule();

    Corvane::Platform::Clock* clock = nullptr;
    Phase phase = Phase::bootRom;
    std::int64_t returnsAt = 0;
    std::size_t nextRequest = 0;
    std::vector<std::unique_ptr<libusb_device>> devices; // every appearance and the other devices
    libusb_device* module = nullptr;                     // the module's current appearance
};

} // namespace UsbSimulation
