/*
 * Boots a device that is in USB boot mode, using the files embedded in the program, and reports
 * progress on a UsbBootScreen. usb_boot_main polls usb_boot_find_device, which picks the chip
 * family, loads that family's first stage into the shared ClientState and opens the device. The
 * interface is then claimed, and the serial-number index tells a boot ROM from a running first
 * stage. A boot ROM gets the first stage through usb_boot_send_bootcode, and the loop waits for
 * the device to return; a first stage is served its files by ServeFiles, which ends the boot.
 * GetFileSize chooses a file into the state and the next ReadFile sends it, while
 * usb_boot_ep_write, used for every reply, needs the bulk endpoint the claim chose.
 */
#include "UsbBootClient.h"

#include "EmbeddedBootFiles.h"
#include "Platform/Clock.h"
#include "Platform/TemporaryFiles.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>

// Polled by the device search and by the file server between requests. Only the value 1 stops
// them, and they then return bootAborted.
std::atomic<std::uint8_t> usb_boot_abort{0};

namespace
{
using Corvane::Platform::Clock;

constexpr std::uint16_t broadcomVendor = 0x0a5c;
// A device counts as a boot device only with one of these product ids and the vendor above.
// bcm2711Product also switches the file names to the set ending in 4.
constexpr std::uint16_t bootProducts[] = {0x2763, 0x2764, 0x2711};
constexpr std::uint16_t bcm2711Product = 0x2711;

constexpr std::uint8_t vendorToDevice = 0x40; // vendor request, host to device
constexpr std::uint8_t vendorToHost = 0xC0;   // vendor request, device to host
// Timeouts in milliseconds, as libusb takes them: announceTimeout for the length transfer before
// each write, bulkTimeout for each bulk block, and readTimeout for reading a file request or the
// boot result.
constexpr unsigned int announceTimeout = 1000;
constexpr unsigned int bulkTimeout = 5000;
constexpr unsigned int readTimeout = 3000;
// usb_boot_ep_write sends in blocks of this size: 40,000 bytes go as 16,384, 16,384 and 7,232.
constexpr int bulkBlockSize = 16384;

// The first-stage announcement carries the length in its first 4 bytes, little-endian, and the
// other 20 bytes are zero.
constexpr int bootMessageSize = 24;
constexpr int bootResultSize = 4;
// A file request is a 4-byte little-endian command followed by a 256-byte name field.
constexpr int fileRequestSize = 260;
constexpr int fileNameSize = 256;

// Once the boot ROM has its first stage, the screen no longer offers Cancel, so the wait for the
// device to come back needs a limit of its own, and so does a first stage that stops asking.
constexpr std::int64_t returnTimeout = 60000;
// Counted from the first of a run of failing request reads. When reads time out, each waits up to
// readTimeout and is followed by a 1 s pause, so about fifteen failures in a row reach it.
constexpr std::int64_t requestTimeout = 60000;

// A first stage that keeps asking (for a file it never gets, or by a name without its end) would keep
// the boot, which offers no Cancel, serving for ever. A real one asks for its few files (the second
// stage and the configuration and fix-up files that go with it, some under more than one name), each
// with a size request and a read: a few dozen requests. A thousand is far beyond that, and still ends
// a first stage stuck asking within seconds, as every request is a short control transfer.
constexpr int maximumFileRequests = 1000;
// Returned by usb_boot_main and usb_boot_serve_files to tell a cancel from the -1 of a failure.
constexpr int bootAborted = -2;

// The command word at the start of a file request.
enum FileCommand : std::int32_t
{
    getFileSize = 0,
    readFile = 1,
    done = 2
};

/** What the client keeps between calls; one boot runs at a time. */
struct ClientState
{
    // Set by usb_boot_find_device from the product id. It picks the first-stage name there and the
    // allowed names in usb_boot_open_embedded_file, so it must be set before either of them runs.
    int bcm2711 = 0;
    // Set by ClaimBootInterface to 1 for a device with one interface and to 3 otherwise;
    // usb_boot_ep_write sends to it.
    std::uint8_t bulkOutEndpoint = 0;
    // Loaded by usb_boot_find_device and sent by usb_boot_send_bootcode; it is left empty after a
    // failed load.
    std::vector<unsigned char> firstStage;
    // ServeReadFile moves it out, so each chosen file is sent at most once.
    UsbBootFilePtr openBootFile; // chosen by the last GetFileSize
};

ClientState& State()
{
    static ClientState state;
    return state;
}

// Deleters for unique_ptr, so each libusb resource is released on every return path of the
// function that got it.
struct ContextEnder
{
    void operator()(libusb_context* context) const { libusb_exit(context); }
};

struct DeviceCloser
{
    void operator()(libusb_device_handle* device) const { libusb_close(device); }
};

struct DeviceListFreer
{
    // The 1 also drops the list's reference to each device; a handle opened from the list holds
    // its own reference.
    void operator()(libusb_device** list) const { libusb_free_device_list(list, 1); }
};

struct ConfigFreer
{
    void operator()(libusb_config_descriptor* config) const { libusb_free_config_descriptor(config); }
};

using DevicePtr = std::unique_ptr<libusb_device_handle, DeviceCloser>;

// Writes the low byte first: 0x12345678 becomes 78 56 34 12, and -1 becomes FF FF FF FF through
// the unsigned cast.
void PutLittleEndian32(unsigned char* bytes, std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
}

// Reverses PutLittleEndian32, so bytes FF FF FF FF read back as -1.
std::int32_t GetLittleEndian32(const unsigned char* bytes)
{
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    return static_cast<std::int32_t>(bits);
}

// The text goes through juce::translate before the screen shows it.
void ShowStatus(Corvane::Common::UsbBootScreen& screen, const juce::String& text)
{
    screen.SetStatusText(juce::translate(text));
}

bool IsBootDevice(const libusb_device_descriptor& descriptor)
{
    return descriptor.idVendor == broadcomVendor &&
           std::find(std::begin(bootProducts), std::end(bootProducts), descriptor.idProduct) !=
               std::end(bootProducts);
}

/** Tells the device how many bytes come next: the length's low 16 bits as value, the high ones as index. */
int Announce(libusb_device_handle* device, int length)
{
    // Example: a length of 70,000 (0x11170) goes as value 0x1170 and index 1. A length of 0
    // announces that no data follows, which is how an empty reply is made.
    const auto bits = static_cast<std::uint32_t>(length);
    return libusb_control_transfer(device, vendorToDevice, 0, static_cast<std::uint16_t>(bits & 0xFFFF),
                                   static_cast<std::uint16_t>(bits >> 16), nullptr, 0, announceTimeout);
}

enum class ReadResult
{
    complete,
    noMemory,
    shortRead
};

// A negative length, or one above INT32_MAX (the most the int-sized writes can carry), fails as a
// short read, and an allocation failure is reported on its own. The stream is rewound so that
// reading starts at byte 0, and an empty file reads as complete.
ReadResult ReadWholeFile(const UsbBootFile& file, std::vector<unsigned char>& bytes)
{
    const long length = file.GetLength();
    if (length < 0 || length > std::numeric_limits<std::int32_t>::max())
        return ReadResult::shortRead;
    try
    {
        bytes.assign(static_cast<std::size_t>(length), 0);
    }
    catch (const std::bad_alloc&)
    {
        return ReadResult::noMemory;
    }
    std::rewind(file.GetStream());
    return std::fread(bytes.data(), 1, bytes.size(), file.GetStream()) == bytes.size()
               ? ReadResult::complete
               : ReadResult::shortRead;
}

// The old first stage is dropped before the read, and the buffer is emptied again on failure. A
// failed load therefore never leaves bytes that usb_boot_send_bootcode could send.
bool LoadFirstStage(const UsbBootFile& file)
{
    auto& firstStage = State().firstStage;
    firstStage = {};
    switch (ReadWholeFile(file, firstStage))
    {
    case ReadResult::complete:
        return true;
    case ReadResult::noMemory:
        std::printf("Failed to allocate memory\n");
        break;
    case ReadResult::shortRead:
        std::printf("Failed to read second stage\n");
        break;
    }
    firstStage = {};
    return false;
}

enum class Claim
{
    claimed,
    notClaimed,
    fatal
};

/** Claims the interface the device's configuration calls for and chooses the bulk endpoint with it. */
Claim ClaimBootInterface(libusb_device_handle* device)
{
    libusb_config_descriptor* rawConfig = nullptr;
    if (libusb_get_active_config_descriptor(libusb_get_device(device), &rawConfig) != 0)
    {
        std::printf("Failed to read config descriptor\n");
        return Claim::fatal;
    }
    const std::unique_ptr<libusb_config_descriptor, ConfigFreer> config(rawConfig);

    // A one-interface configuration uses interface 0 with endpoint 1; any other uses interface 1
    // with endpoint 3. A failed claim is notClaimed, so the caller drops this handle and searches
    // again; only an unreadable configuration ends the boot.
    const bool singleInterface = config->bNumInterfaces == 1;
    State().bulkOutEndpoint = singleInterface ? 1 : 3;
    if (libusb_claim_interface(device, singleInterface ? 0 : 1) != 0)
    {
        std::printf("Failed to claim interface\n");
        return Claim::notClaimed;
    }
    return Claim::claimed;
}

/** The device's stage marker: the boot ROM shows 0 or 3 as its serial-number string index. */
int ReadStageMarker(libusb_device_handle* device)
{
    libusb_device_descriptor descriptor{};
    // The descriptor is cached by the library; reading it cannot fail for an open device.
    libusb_get_device_descriptor(libusb_get_device(device), &descriptor);
    return descriptor.iSerialNumber;
}

// Any other marker is taken as a first stage already running, which usb_boot_main answers by
// serving files.
bool IsBootRom(int marker)
{
    return marker == 0 || marker == 3;
}

// The previous choice is dropped first. A name that cannot be opened gets a zero-length reply and
// counts as served. Otherwise only the length is announced, and the data waits for ReadFile. A
// negative length or a failed announcement returns -1, which ends the serving as failed.
int ServeGetFileSize(libusb_device_handle* device, const std::string& name)
{
    auto& state = State();
    state.openBootFile.reset();
    state.openBootFile = usb_boot_open_embedded_file(name.c_str());
    if (state.openBootFile == nullptr)
    {
        usb_boot_ep_write(nullptr, 0, device);
        return 0;
    }
    const long length = state.openBootFile->GetLength();
    return length >= 0 && Announce(device, static_cast<int>(length)) >= 0 ? 0 : -1;
}

int ServeReadFile(libusb_device_handle* device, const std::string& name)
{
    // ReadFile sends what the last GetFileSize chose; the name only goes to the log.
    const UsbBootFilePtr file = std::move(State().openBootFile);
    // With no file chosen by the last GetFileSize, or after a ReadFile has already taken it, the
    // reply is empty and the request counts as served.
    if (file == nullptr)
    {
        usb_boot_ep_write(nullptr, 0, device);
        return 0;
    }

    std::printf("File read: %s\n", name.c_str());
    std::vector<unsigned char> bytes;
    switch (ReadWholeFile(*file, bytes))
    {
    case ReadResult::complete:
        break;
    case ReadResult::noMemory:
        std::printf("Failed to allocate buffer for file %s\n", name.c_str());
        return -1;
    case ReadResult::shortRead:
        std::printf("Failed to read from input file\n");
        return -1;
    }

    // The cast is exact, since ReadWholeFile refuses lengths above INT32_MAX.
    const int length = static_cast<int>(bytes.size());
    if (usb_boot_ep_write(bytes.data(), length, device) != length)
    {
        std::printf("Failed to write complete file to USB device\n");
        return -1;
    }
    return 0;
}

/** How the file server ended: done and failed are the protocol's own endings; the other two end the
    whole boot. */
enum class Serving
{
    done,
    failed,
    aborted,
    gaveUp // the device stopped asking, or asked without end
};

// Reads one request per loop until the device is done, goes away, fails, stops asking for 60 s or
// exceeds maximumFileRequests. The abort flag is checked before every read.
Serving ServeFileRequests(libusb_device_handle* device)
{
    auto& clock = Clock::Current();
    std::optional<std::int64_t> failingSince; // the first of the request reads failing in a row
    int requests = 0;
    for (;;)
    {
        if (usb_boot_abort.load() == 1)
        {
            std::printf("aborting USB boot file server...\n");
            return Serving::aborted;
        }

        std::array<unsigned char, fileRequestSize> request{};
        const auto askedAt = clock.GetMilliseconds();
        const int received = libusb_control_transfer(device, vendorToHost, 0, fileRequestSize, 0,
                                                     request.data(), fileRequestSize, readTimeout);
        if (received < 0)
        {
            // The device leaving, or an I/O error, ends the serving as done.
            if (received == LIBUSB_ERROR_NO_DEVICE || received == LIBUSB_ERROR_IO)
                break;
            // failingSince keeps the time of the first failure in a run and is reset by the next
            // successful read, so only failures in a row count toward requestTimeout.
            if (!failingSince.has_value())
                failingSince = askedAt;
            clock.Sleep(1000);
            if (clock.GetMilliseconds() - *failingSince >= requestTimeout)
            {
                std::printf("The device stopped asking for files\n");
                return Serving::gaveUp;
            }
            continue;
        }
        failingSince.reset();

        // Counted only for reads that succeed, empty and unterminated names included; the 1,001st
        // such request gives up.
        if (++requests > maximumFileRequests)
        {
            std::printf("The device kept asking for files without booting\n");
            return Serving::gaveUp;
        }

        const auto command = GetLittleEndian32(request.data());
        const auto* nameField = reinterpret_cast<const char*>(request.data() + 4);
        // Bounded by the 256-byte field, so an unterminated name never reads past the request.
        const auto nameLength = strnlen(nameField, fileNameSize);
        // An empty name is answered with a zero-length reply and ends the serving as done.
        if (nameLength == 0)
        {
            usb_boot_ep_write(nullptr, 0, device);
            break;
        }
        if (nameLength == fileNameSize)
        {
            // Without its terminating zero the name is undefined: nothing is found by it.
            if (command == getFileSize)
                State().openBootFile.reset();
            usb_boot_ep_write(nullptr, 0, device);
            continue;
        }

        const std::string name(nameField, nameLength);
        if (command == getFileSize)
        {
            if (ServeGetFileSize(device, name) != 0)
                return Serving::failed;
        }
        else if (command == readFile)
        {
            if (ServeReadFile(device, name) != 0)
                return Serving::failed;
        }
        else if (command == done)
        {
            break;
        }
        else
        {
            std::printf("Unknown message\n");
            return Serving::failed;
        }
    }

    std::printf("Second stage boot server done\n");
    return Serving::done;
}

/** Serves the first stage's files; a file chosen but never read belongs to this device's session only. */
Serving ServeFiles(libusb_device_handle* device)
{
    const auto result = ServeFileRequests(device);
    State().openBootFile.reset();
    return result;
}
} // namespace

//==============================================================================
int usb_boot_main(Corvane::Common::UsbBootScreen& screen)
{
    // stdout is made unbuffered so that each progress line is written at once.
    std::setvbuf(stdout, nullptr, _IONBF, 0);

    libusb_context* rawContext = nullptr;
    if (libusb_init(&rawContext) != 0)
    {
        std::printf("Failed to initialise libUSB\n");
        return -1;
    }
    const std::unique_ptr<libusb_context, ContextEnder> context(rawContext);
    libusb_set_option(rawContext, LIBUSB_OPTION_LOG_LEVEL, LIBUSB_LOG_LEVEL_NONE);

    auto& clock = Clock::Current();
    ShowStatus(screen, "Waiting for USB Boot Device...");
    screen.SetBootStage(0);

    // Set after a boot ROM stage. The returnTimeout limit applies only once this is set, and only
    // while no device is found.
    std::optional<std::int64_t> awayFrom; // when the device left to come back as the first stage
    for (;;)
    {
        std::printf("Waiting for BCM2835/6/7/2711...\n");

        DevicePtr device;
        int marker = 0;
        // Polls about every 2 ms while nothing is found and checks the abort flag after each
        // attempt. usb_boot_find_device itself waits 1 s before opening a device it finds.
        while (device == nullptr)
        {
            libusb_device_handle* found = nullptr;
            // A nonzero result means the first stage could not be loaded or access was denied, and
            // either ends the boot.
            if (usb_boot_find_device(rawContext, &found) != 0)
                return -1;

            if (found == nullptr)
            {
                clock.Sleep(1);
            }
            else
            {
                // A device whose interface cannot be claimed is closed when candidate goes out of
                // scope, and the search goes on.
                DevicePtr candidate(found);
                const auto claim = ClaimBootInterface(found);
                if (claim == Claim::fatal)
                    return -1;
                if (claim == Claim::claimed)
                {
                    device = std::move(candidate);
                    marker = ReadStageMarker(found);
                    ShowStatus(screen, "Found serial number " + juce::String(marker));
                    screen.SetBootStage(1);
                }
            }

            if (device == nullptr)
                clock.Sleep(1);

            if (usb_boot_abort.load() == 1)
            {
                std::printf("aborting USB boot search...\n");
                return bootAborted;
            }

            if (device == nullptr && awayFrom.has_value() &&
                clock.GetMilliseconds() - *awayFrom >= returnTimeout)
            {
                std::printf("The device did not come back after its first boot stage\n");
                return -1;
            }
        }

        const bool bootRom = IsBootRom(marker);
        if (bootRom)
        {
            ShowStatus(screen, "Sending bootcode.bin...");
            screen.SetBootStage(2);
            std::printf("Sending bootcode.bin\n");
            // Whatever this returns, the device is released below and the loop waits for it to
            // come back as a first stage.
            usb_boot_send_bootcode(device.get());
        }
        else
        {
            ShowStatus(screen, "Waiting for boot...");
            screen.SetBootStage(3);
            std::printf("Second stage boot server\n");
            // Its other failures are left to the restore's volume search, as a boot ROM stage's are.
            switch (ServeFiles(device.get()))
            {
            case Serving::aborted:
                return bootAborted;
            case Serving::gaveUp:
                return -1;
            case Serving::done:
            case Serving::failed:
                break;
            }
        }

        // The handle is closed before the pause. After a boot ROM stage the loop goes round again;
        // after serving files it ends.
        device.reset();
        clock.Sleep(1000);

        if (!bootRom)
            break;
        // Taken after the 1 s pause, this starts the returnTimeout clock for the device's return.
        awayFrom = clock.GetMilliseconds();
    }

    ShowStatus(screen, "USB Boot Complete.");
    screen.SetBootStage(4);
    return 0;
}

// Looks only at the first device with a boot vendor and product. It sets the chip family, loads
// that family's first stage, waits 1 s and opens the device. An unreadable device list, or an open
// that fails for a reason other than access, returns 0 with no device, so the caller tries again.
// Every call that finds a device reloads the first stage.
int usb_boot_find_device(libusb_context* context, libusb_device_handle** device)
{
    *device = nullptr;
    libusb_device** rawList = nullptr;
    const auto count = libusb_get_device_list(context, &rawList);
    if (count < 0)
        return 0;
    const std::unique_ptr<libusb_device*, DeviceListFreer> list(rawList);

    auto& state = State();
    for (ssize_t i = 0; i < count; ++i)
    {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(rawList[i], &descriptor) != 0 || !IsBootDevice(descriptor))
            continue;

        // Set before the open, so the family follows the last device seen even when opening fails.
        state.bcm2711 = descriptor.idProduct == bcm2711Product ? 1 : 0;
        const char* firstStageName = state.bcm2711 != 0 ? "bootcode4.bin" : "bootcode.bin";
        {
            const auto file = usb_boot_open_embedded_file(firstStageName);
            if (file == nullptr)
            {
                std::fprintf(stderr, "Failed to open %s\n", firstStageName);
                return -1;
            }
            if (!LoadFirstStage(*file))
            {
                std::fprintf(stderr, "Failed to prepare the second stage bootcode\n");
                return -1;
            }
        }

        Clock::Current().Sleep(1000);
        const int opened = libusb_open(rawList[i], device);
        if (opened == LIBUSB_ERROR_ACCESS)
        {
            std::printf("Permission to access USB device denied. Make sure you are a member of the plugdev "
                        "group.\n");
            *device = nullptr;
            return -1;
        }
        if (opened != 0)
            *device = nullptr;
        break; // only the first candidate is tried, opened or not
    }
    return 0;
}

// Sends the 24-byte announcement, then the first stage through the bulk endpoint, then reads a
// 4-byte result after 1 s. It returns the decoded result when 4 bytes arrive, the libusb error
// when the read fails, and -1 for a short read; 0 means success. Example: a first stage of 51,000
// bytes starts the message with 38 C7 00 00.
int usb_boot_send_bootcode(libusb_device_handle* device)
{
    const auto& firstStage = State().firstStage;
    const int length = static_cast<int>(firstStage.size());

    std::array<unsigned char, bootMessageSize> message{};
    PutLittleEndian32(message.data(), length);
    int sent = usb_boot_ep_write(message.data(), bootMessageSize, device);
    if (sent != bootMessageSize)
    {
        std::printf("Failed to write correct length, returned %d\n", sent);
        return -1;
    }

    sent = usb_boot_ep_write(firstStage.data(), length, device);
    if (sent != length)
    {
        std::printf("Failed to read correct length, returned %d\n", sent);
        return -1;
    }

    Clock::Current().Sleep(1000);
    std::array<unsigned char, bootResultSize> reply{};
    const int received = libusb_control_transfer(device, vendorToHost, 0, bootResultSize, 0, reply.data(),
                                                 bootResultSize, readTimeout);
    const std::int32_t result = received == bootResultSize ? GetLittleEndian32(reply.data())
                                : received < 0             ? received
                                                           : -1;
    if (result == 0)
        std::printf("Successful read %d bytes \n", received);
    else
        std::printf("Failed : 0x%x\n", static_cast<unsigned int>(result));
    return result;
}

// Maps the serving's ending to 0 for done, bootAborted for a cancel and -1 for anything else.
int usb_boot_serve_files(libusb_device_handle* device)
{
    switch (ServeFiles(device))
    {
    case Serving::done:
        return 0;
    case Serving::aborted:
        return bootAborted;
    case Serving::failed:
    case Serving::gaveUp:
        break;
    }
    return -1;
}

// Announces the length by a control transfer, then sends the bytes in blocks of at most
// bulkBlockSize, stopping at the first failed or short block. It returns the bytes sent, which
// callers compare with length, or the announcement's negative error. A length of 0 sends only the
// announcement.
int usb_boot_ep_write(const void* data, int length, libusb_device_handle* device)
{
    const int announced = Announce(device, length);
    if (announced < 0)
    {
        std::printf("Failed control transfer (%d,%d)\n", announced, length);
        return announced;
    }

    // libusb takes a mutable buffer for every transfer but only reads it for one to the device.
    auto* bytes = static_cast<unsigned char*>(const_cast<void*>(data));
    int sent = 0;
    while (sent < length)
    {
        const int block = std::min(length - sent, bulkBlockSize);
        int transferred = 0;
        const int result = libusb_bulk_transfer(device, State().bulkOutEndpoint, bytes + sent, block,
                                                &transferred, bulkTimeout);
        // Clamped so that a transferred count outside 0 to block cannot push sent past the data.
        sent += std::clamp(transferred, 0, block);
        if (result != 0 || transferred != block)
            break;
    }
    return sent;
}

UsbBootFilePtr usb_boot_open_embedded_file(const char* name)
{
    if (std::strstr(name, "..") != nullptr)
    {
        std::printf("Denying request for filename containing .. to prevent path traversal\n");
        return nullptr;
    }

    static constexpr const char* bcm2835Files[] = {"bootcode.bin", "start.elf"};
    static constexpr const char* bcm2711Files[] = {"bootcode4.bin", "start4.elf"};
    // Only the two names of the current family are served: with bcm2711 set, a request for
    // "start.elf" returns null and so gets an empty reply.
    const auto& known = State().bcm2711 != 0 ? bcm2711Files : bcm2835Files;
    if (std::none_of(std::begin(known), std::end(known),
                     [name](const char* knownName) { return std::strcmp(knownName, name) == 0; }))
        return nullptr;

    const auto* embedded = usb_boot_find_embedded_file(name);
    if (embedded == nullptr)
        return nullptr;
    // The embedded bytes are copied to a temporary file opened for reading, since the serving code
    // reads every file through a stdio stream.
    auto file = usb_boot_make_temp_file(embedded->data, embedded->size, "rb");
    if (file != nullptr)
        std::printf("Loading embedded: %s\n", name);
    return file;
}

// Writes the bytes to a new unique temporary file, closes it and reopens it in the given mode; any
// failure deletes the file and returns null. A length of 0 makes an empty file without calling
// fwrite.
UsbBootFilePtr usb_boot_make_temp_file(const void* data, int length, const char* mode)
{
    if (length < 0)
        return nullptr;
    const auto copy = Corvane::Platform::TemporaryFiles::Current().CreateUniqueFile("SC");
    if (!copy.existsAsFile())
        return nullptr;

    const auto path = copy.getFullPathName();
    bool written = false;
    if (std::FILE* out = std::fopen(path.toRawUTF8(), "wb"))
    {
        const auto size = static_cast<std::size_t>(length);
        written = size == 0 || std::fwrite(data, 1, size, out) == size;
        // fclose runs first so the file is always closed, and its result counts because buffered
        // data is written out only then.
        written = std::fclose(out) == 0 && written;
    }

    std::FILE* in = written ? std::fopen(path.toRawUTF8(), mode) : nullptr;
    if (in == nullptr)
    {
        copy.deleteFile();
        return nullptr;
    }
    return std::make_unique<UsbBootFile>(in, copy);
}
