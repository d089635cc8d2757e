#include "OutsideInputParsers.h"

#include "API/Message/SoundLibraryMessages.pb.h"
#include "Bank/Mixer/MainOutputBase.h"
#include "Bank/System/SystemPreferences.h"
#include "ClientReplies.h"
#include "Database/SoundDatabaseView/SoundDatabaseViewBase.h"
#include "Database/SoundLibrary/SoundLibrary.h"
#include "EmbeddedBootFiles.h"
#include "EngineMidi.h"
#include "LegacySessionInput.h"
#include "MIDI/DeviceControlSysEx.h"
#include "MIDI/Message/MidiMessage.h"
#include "MIDI/Message/MidiNumbers.h"
#include "MIDI/MidiCi/MidiCiDeviceManager.h"
#include "MIDI/MidiCi/MidiCiResponder.h"
#include "Object/Files/CodedStreamInput.h"
#include "Object/Files/CollectionFileIndex.h"
#include "Object/Files/FileSystem.h"
#include "Object/Files/PathWithinRoot.h"
#include "Object/Files/StoredObjectFile.h"
#include "Platform/SimulatedClock.h"
#include "Platform/SimulatedTemporaryFiles.h"
#include "ScratchStorage.h"
#include "ServiceRequests.h"
#include "Shell/OutsideXml.h"
#include "Shell/ProductVersionInfo.h"
#include "Shell/UpdaterInstallComponentBase.h"
#include "Shell/VersionChecker.h"
#include "SimulatedModule.h"
#include "SoundModelInputs.h"
#include "Storage/FileInfo.pb.h"
#include "Storage/ObjectInfo.pb.h"
#include "UsbBootClient.h"
#include "UsbBootUtility/OutsidePicture.h"
#include "UsbBootUtility/RestoreArchiveStream.h"
#include "UsbBootUtility/RestoreEntryPath.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace HostileInputs
{

void Require(bool holds, const char* what)
{
    if (!holds)
    {
        std::fprintf(stderr, "Broken: %s\n", what);
        std::abort();
    }
}

namespace
{
using namespace Corvane;

/** The text as the program reads a downloaded document or a package's entry. */
juce::String TextOf(std::string_view input)
{
    juce::MemoryInputStream stream(input.data(), input.size(), false);
    return stream.readEntireStreamAsString();
}

//==============================================================================
void FeedEntryName(const juce::String& name)
{
    const auto& root = ScratchFolder();
    if (const auto target = ResolveRestoreEntryPath(root, name))
        Require(target->isAChildOf(root), "an entry resolves below the volume");
    Require(IsValidRestoreEntryName(GetRestoreEntryDisplayName(name)), "an entry's shown name is UTF-8");
}

void RestoreEntryName(std::string_view input)
{
    // As the toolkit's zip reader makes the name: the bytes as they are.
    FeedEntryName(juce::String(juce::CharPointer_UTF8(input.data()),
                               juce::CharPointer_UTF8(input.data() + input.size())));
}

void VersionInfo(std::string_view input)
{
    if (const auto info = Common::OutsideXml::Parse(TextOf(input)))
        for (const auto* attribute :
             {"product", "version", "architecture", "checksum", "startInstructions-en"})
            info->getStringAttribute(attribute).length();
}

void RestorePackage(std::string_view input)
{
    juce::MemoryInputStream packageStream(input.data(), input.size(), false);
    juce::ZipFile package(packageStream);

    const int versionInfo = FindZipEntryBySuffix(package, ".versioninfo.xml");
    if (const std::unique_ptr<juce::InputStream> stream(
            versionInfo >= 0 ? package.createStreamForEntry(versionInfo) : nullptr);
        stream != nullptr)
        Common::OutsideXml::Read(*stream);

    // The instructions picture, read as the validation reads it.
    const int picture = FindZipEntryBySuffix(package, "InstructionsImage.png");
    if (const std::unique_ptr<juce::InputStream> stream(picture >= 0 ? package.createStreamForEntry(picture)
                                                                     : nullptr);
        stream != nullptr)
        Common::OutsidePicture::Read(*stream);

    const int archiveIndex = FindZipEntryBySuffix(package, "bootRestore.zip");
    const std::unique_ptr<juce::InputStream> entryStream(
        archiveIndex >= 0 ? package.createStreamForEntry(archiveIndex) : nullptr);
    if (entryStream == nullptr)
        return;
    // As the transfer does: an archive whose directory is out of bounds is refused unopened.
    RestoreArchiveStream archiveStream(*entryStream);
    if (!archiveStream.IsBounded())
        return;
    juce::ZipFile archive(archiveStream);
    for (int i = 0; i < archive.getNumEntries(); ++i)
        FeedEntryName(archive.getEntry(i)->filename);
}

void ProductList(std::string_view input)
{
    if (const auto list = Common::OutsideXml::Parse(TextOf(input)))
    {
        Common::ProductVersionInfo info({}, "ProductVersionInfo", "UsbBootVersionInfo");
        info.ParseVersionList(*list);
    }
}

void UpdateFeed(std::string_view input)
{
    if (const auto feed = Common::OutsideXml::Parse(TextOf(input)))
        Common::VersionChecker::FindOffer(*feed, "ZelmUsbBootUtility");
}

//==============================================================================
void StoredObjectFile(std::string_view input)
{
    const std::string image(input);
    ZelmProtocolMessage::FileInfo message;
    ZelmProtocolMessage::ObjectInfo objectInfo;
    ReadMessageFromMemory(image, message, "FileInfo", 1, &objectInfo);
    std::string type;
    FileInfoReadPayloadTypeNameFromMemory(image, type);
    ReadObjectInfoFromMemory(image, objectInfo, &type);
}

void CodedStream(std::string_view input)
{
    CodedStreamInput stream;
    Require(stream.OpenMemory(input.data(), static_cast<int>(input.size())), "memory opens");
    // Messages and blocks in turn: each item that reads moves on, the first that does not ends it.
    for (int item = 0;; ++item)
    {
        ZelmProtocolMessage::FileInfo message;
        std::string bytes;
        if (!(item % 2 == 0 ? stream.ReadMessage(message) : stream.ReadBlob(bytes)))
            break;
    }
}

void CollectionIndex(std::string_view input)
{
    const auto file = ScratchFolder().getChildFile("collection.bin");
    Require(file.replaceWithData(input.data(), input.size()) || input.empty(), "the input is written");
    CollectionFileIndex index;
    if (index.Build(file.getFullPathName().toStdString()))
        for (const auto& payload : index.offsets)
            for (const auto offset : payload)
                Require(offset >= 0 && static_cast<std::size_t>(offset) < input.size(),
                        "an item lies in the file");
}

/** The input as the preferences file's payload and as a device-control SysEx message: whatever they
    hold, the settings stay in their ranges and store again.
*/
void SystemPreferencesInput(std::string_view input)
{
    SystemPreferences preferences(nullptr);
    preferences.ReadFromBuffer(std::string(input));
    preferences.HandleDeviceControlSysEx(
        MidiMessage(reinterpret_cast<const uint8_t*>(input.data()), static_cast<int32_t>(input.size())));
    const auto inRange = [&preferences](const char* name, int32_t low, int32_t high)
    {
        auto* setting = dynamic_cast<ServerObject*>(preferences.FindChild(name));
        const int32_t value = setting != nullptr ? setting->GetValue().GetInt() : low - 1;
        return value >= low && value <= high;
    };
    Require(inRange("Global Channel", 0, 15) && inRange("Master Tune", -50, 50) &&
                inRange("Transpose", -12, 12) && inRange("ZQJ Hold Time", 0, 120) &&
                inRange("Velocity Curve", 0, 8) && inRange("CMT ID", 0, 255),
            "the settings stay in their ranges");
    std::string stored;
    Require(preferences.WriteToBuffer(stored), "the settings store again");
}

/** The input as a MIDI message to a main output that answers Master Volume: whatever it holds, the
    master volume factor stays within what 0 to 16383 give.
*/
void MasterVolume(std::string_view input)
{
    class Output : public MainOutputBase
    {
    public:
        Output() { Initialise(); }
        Levels CreateLevels() override { return AllocateLevels(2); }
        std::unique_ptr<OutputProcessor> CreateProcessor() override
        {
            class Silent : public OutputProcessor
            {
            public:
                void Render(EngineContext*, const float*, MixerBusBuffer&) override {}
            };
            auto silentProcessor = std::make_unique<Silent>();
            silentProcessor->respondsToMasterVolume = true;
            return silentProcessor;
        }
        void InitialiseLevels(float*) override {}
        void UpdateLevels(float*) override {}
    } output;
    output.HandleMidiMessage(
        MidiMessage(reinterpret_cast<const uint8_t*>(input.data()), static_cast<int32_t>(input.size())));
    const float factor = output.GetLevels()[MainOutputBase::masterVolumeLevel];
    Require(factor >= 0.0f && factor <= 1.0001f, "the master volume stays within 0 to 16383");
}

/** The input as a device-control message under both length rules: what parses is 8 bytes or more
    (exactly 8 under the exact rule) and carries a 14-bit value.
*/
void DeviceControlSysExInput(std::string_view input)
{
    const MidiMessage message(reinterpret_cast<const uint8_t*>(input.data()),
                              static_cast<int32_t>(input.size()));
    for (const auto rule : {DeviceControlSysEx::Length::exactly, DeviceControlSysEx::Length::atLeast})
        if (const auto parsed = DeviceControlSysEx::Parse(message, rule))
        {
            Require(parsed->value >= 0 && parsed->value <= 16383, "the value has 14 bits");
            Require(input.size() == 8 || (rule == DeviceControlSysEx::Length::atLeast && input.size() > 8),
                    "the message has the length its rule asks for");
        }
}

/** The input as a MIDI byte stream, its first byte the running status left by what came before: each
    message is its status and the stream bytes it took, and the parser reads none beyond the stream (a
    block of exactly its size). A message that waits for more bytes gets none: its first byte is dropped.
*/
void MidiStream(std::string_view input)
{
    if (input.empty())
        return;
    auto lastStatus = static_cast<uint8_t>(input[0]);
    const auto available = static_cast<int32_t>(input.size() - 1);
    const std::unique_ptr<uint8_t[]> stream(new uint8_t[input.size() - 1]);
    std::memcpy(stream.get(), input.data() + 1, input.size() - 1);
    for (int32_t at = 0; at < available;)
    {
        int32_t used = 0;
        const MidiMessage message(stream.get() + at, available - at, used, lastStatus);
        Require(used >= -1 && used <= available - at, "a message takes no more bytes than there are");
        if (used <= 0)
        {
            Require(message.GetLength() == 0, "a dropped byte or a wait gives no message");
            ++at;
            continue;
        }
        const bool runningStatus = stream[static_cast<size_t>(at)] < 0x80;
        Require(message.GetLength() == used + (runningStatus ? 1 : 0) &&
                    std::memcmp(message.GetData() + 1, stream.get() + at + (runningStatus ? 0 : 1),
                                static_cast<size_t>(message.GetLength() - 1)) == 0,
                "a message is its status and the stream bytes it took");
        const auto* payload = message.GetMetaPayload();
        Require(payload >= message.GetData() &&
                    payload + message.GetMetaPayloadLength() <= message.GetData() + message.GetLength(),
                "a meta event's payload lies within the message");
        message.GetMetaText();
        int32_t hours = 0, minutes = 0, seconds = 0, frames = 0, type = 0;
        message.GetTimecodeFullFrame(hours, minutes, seconds, frames, type);
        message.IsMachineControlLocate(hours, minutes, seconds, frames);
        message.GetTimeSignature(hours, minutes);
        message.GetTickDuration(static_cast<int16_t>(message.GetLength() * -97));
        message.Transposed(message.GetLength() - 3);
        if (message.GetData()[0] < Midi::systemMessage)
            lastStatus = message.GetData()[0];
        at += used;
    }
}

/** A received MIDI-CI message (its bytes after F0; a leading F0 is skipped), answered twice by a
    fresh device manager, so that the second answer meets the sender as a known device. Every reply
    is one SysEx message of data bytes.
*/
void MidiCiMessageInput(std::string_view input)
{
    if (!input.empty() && static_cast<uint8_t>(input.front()) == 0xF0)
        input.remove_prefix(1);
    // An exactly sized copy, so that the sanitizers see a read beyond the message.
    const std::vector<uint8_t> bytes(input.begin(), input.end());
    Midi::MidiCi::MIDI_CI_DeviceManager manager;
    for (int pass = 0; pass < 2; ++pass)
        for (const MidiMessage& reply :
             Midi::MidiCi::ProcessMessage(bytes.data(), static_cast<int32_t>(bytes.size()), nullptr, manager))
        {
            const uint8_t* data = reply.GetData();
            const int32_t length = reply.GetLength();
            Require(length >= 2 && data[0] == 0xF0 && data[length - 1] == 0xF7,
                    "a reply is one SysEx message");
            Require(std::all_of(data + 1, data + length - 1, [](uint8_t byte) { return byte < 0x80; }),
                    "a reply carries data bytes only");
        }
}

void FileSystemPath(std::string_view input)
{
    const std::filesystem::path root = "/zelm/storage";
    std::filesystem::path resolved;
    if (FileUtil::ResolveWithinRoot(root, std::filesystem::path(std::string(input)), resolved))
    {
        const auto below = std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
        Require(below.first == root.end(), "a path resolves below the root");
        for (auto part = below.second; part != resolved.end(); ++part)
            Require(*part != "..", "a resolved path does not climb");
    }
}

//==============================================================================
/** The input as a client's stored object: a buffer, then a file of the external folder, each imported
    twice with unique copies, so that the second finds the first's name taken. What it added goes again.
*/
void LibraryImport(std::string_view input)
{
    SoundLibrary& library = ScratchLibrary();
    const std::filesystem::path file = FileSystem::GetInstance()->GetExternalFolder() / "import.program";
    {
        std::ofstream out(file, std::ios::binary);
        out.write(input.data(), static_cast<std::streamsize>(input.size()));
        Require(out.good(), "the input is written");
    }
    SoundLibraryBase::ImportOptions options;
    options.path = file;
    options.makeUnique = true;
    SoundLibraryBase::RowIdSet before;
    library.GetIdsMatchingDataTypes({}, before);
    for (int i = 0; i < 2; ++i)
    {
        SoundLibraryBase::ImportResult result;
        library.ImportFromBuffer(std::string(input), options, result);
        library.ImportFile(options, result);
    }
    SoundLibraryBase::RowIdSet added;
    Require(library.GetIdsMatchingDataTypes({}, added), "the rows are read");
    for (size_t range = 0; range < before.GetNumRanges(); ++range)
        added.RemoveRange(before.GetRangeStart(range), before.GetRangeEnd(range));
    Require(library.DeleteSound(added), "what the input added goes");
}

/** The input as a client's request for a view: it is made or refused, and a made one is read. */
void ViewRequest(std::string_view input)
{
    ZelmProtocolMessage::CreateViewRequest request;
    if (!request.ParseFromArray(input.data(), static_cast<int>(input.size())))
        return;
    // Other targets of the process may have added rows: the view counts what the library holds.
    SoundLibrary& library = ScratchLibrary();
    SoundLibraryBase::RowIdSet all;
    Require(library.GetIdsMatchingDataTypes({}, all), "the rows are read");
    const std::vector<int32_t> columns(request.read_column().begin(), request.read_column().end());
    const auto view = library.CreateView(columns, request.sort_condition(), request.search_condition());
    if (view == nullptr)
        return;
    const int32_t count = view->CountResults();
    Require(count >= -1 && count <= all.Count(), "a view counts the rows there are, or fails");
    SoundLibraryBase::RecordList records;
    view->ReadRecords(records, 10, 0);
    Require(records.size() <= std::max(count, 0), "a view reads the rows it counted");
    SoundLibraryBase::RowIdSet rows;
    view->GetAllRowIDs(rows);
}

//==============================================================================
/** The boot client's screen, which nothing here looks at. */
class SilentScreen final : public Common::UsbBootScreen
{
public:
    void SetStatusText(const juce::String&) override {}
    void SetBootStage(int) override {}
};

constexpr const char* bootFileNames[] = {"bootcode.bin", "start.elf", "bootcode4.bin", "start4.elf"};

/** The input is the first stage's requests; the client's log goes to the standard output. */
void UsbFileRequests(std::string_view input)
{
    constexpr std::size_t requestSize = 260;
    Platform::SimulatedClock clock;
    const Platform::ScopedLayer<Platform::Clock> clockLayer(clock);
    const auto copies = ScratchFolder().getChildFile("served");
    copies.createDirectory();
    Platform::SimulatedTemporaryFiles temporaryFiles(copies);
    const Platform::ScopedLayer<Platform::TemporaryFiles> temporaryFilesLayer(temporaryFiles);

    // The input is the first stage's requests, 260 bytes each, the last one filled up with zeros.
    auto& module = UsbSimulation::SimulatedModule::Get();
    module.Reset(clock);
    for (std::size_t at = 0; at < input.size(); at += requestSize)
    {
        char bytes[requestSize] = {};
        std::memcpy(bytes, input.data() + at, std::min(requestSize, input.size() - at));
        UsbSimulation::FileRequest request;
        std::memcpy(&request.command, bytes, 4);
        std::memcpy(request.name.data(), bytes + 4, request.name.size());
        module.fileRequests.push_back(request);
    }
    usb_boot_abort = 0;

    SilentScreen screen;
    Require(usb_boot_main(screen) == 0, "the boot ends as booted: file serving failures are not reported");
    for (const auto& answer : module.answers)
    {
        const bool none = answer.announced == 0 && answer.data.empty();
        const bool embedded =
            std::any_of(std::begin(bootFileNames), std::end(bootFileNames),
                        [&answer](const char* name)
                        {
                            const auto* file = usb_boot_find_embedded_file(name);
                            return file != nullptr && answer.announced == file->size &&
                                   (answer.data.empty() || std::equal(answer.data.begin(), answer.data.end(),
                                                                      file->data, file->data + file->size));
                        });
        Require(none || embedded, "only embedded files are served");
    }
    Require(copies.getNumberOfChildFiles(juce::File::findFilesAndDirectories) == 0, "no served copy is left");
    Require(module.openHandles == 0 && module.openContexts == 0, "the device is let go");
}
} // namespace

const std::vector<OutsideInputParser>& GetOutsideInputParsers()
{
    static const std::vector<OutsideInputParser> parsers{
        {"RestoreEntryName", RestoreEntryName},
        {"RestorePackage", RestorePackage},
        {"VersionInfo", VersionInfo},
        {"ProductList", ProductList},
        {"UpdateFeed", UpdateFeed},
        {"StoredObjectFile", StoredObjectFile},
        {"CodedStream", CodedStream},
        {"CollectionIndex", CollectionIndex},
        {"FileSystemPath", FileSystemPath},
        {"UsbFileRequests", UsbFileRequests},
        {"LegacySession", LegacySession},
        {"LibraryImport", LibraryImport},
        {"ViewRequest", ViewRequest},
        {"SystemPreferences", SystemPreferencesInput},
        {"MasterVolume", MasterVolume},
        {"DeviceControlSysEx", DeviceControlSysExInput},
        {"MidiStream", MidiStream},
        {"MidiCiMessage", MidiCiMessageInput},
        {"PerformanceStoredForm", PerformanceStoredForm},
        {"ProgramStoredForm", ProgramStoredForm},
        {"StepGeneratorStoredForm", StepGeneratorStoredForm},
        {"ModulatorStoredForm", ModulatorStoredForm},
        {"PerformanceMidi", PerformanceMidi},
        {"ServiceRequests", ServiceRequests},
        {"EngineMidi", EngineMidi},
        {"ClientReplies", ClientReplies},
    };
    return parsers;
}

} // namespace HostileInputs
