/*
 * Gives the defaults that every product inherits, and runs the shared paths that are not
 * product-specific. One process-wide current product is tracked with a use count. Feature queries
 * and factory hooks default to off, empty or null. Data preload reports progress and can be
 * cancelled. MIDI-CI discovery and identity replies are built here. Property Exchange GET requests
 * are dispatched by resource name to registered builders, and their reply bodies are split into
 * chunks that fit the requester's advertised SysEx size. Services come from the tree's
 * ObjectServices, and each path quietly does nothing or returns false when a service is missing.
 */
#include "Object/Product/ProductBase.h"

#include "Database/SoundList.pb.h"
#include "MIDI/Message/MidiCiMessage.h"
#include "MIDI/Message/MidiNumbers.h"
#include "Object/EditLockIfAny.h"
#include "Object/Files/FileSystem.h"
#include "Object/ObjectDirectory.h"
#include "Object/ObjectServices.h"
#include "Object/ObjectTree.h"
#include "Object/Product/MainOutputStage.h"
#include "Object/Product/MidiCiDeviceSource.h"
#include "Object/Product/MidiInterceptor.h"
#include "Object/Product/PerformanceSource.h"
#include "Object/Product/ProductMidiHandler.h"
#include "Object/Product/ProductService.h"
#include "Object/Product/SampleBankPreloadSource.h"
#include "Object/Product/SystemPreferencesSource.h"
#include "Object/ServerObject.h"
#include "Parameter/Objects/ProgressItem.h"
#include "Parameter/Value.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

namespace Corvane
{

namespace
{

// The one process-wide product. It is written by the constructor, cleared by the destructor and
// deleted by ReleaseInstance.
std::atomic<ProductBase*> currentProduct{nullptr};

// Guards useCount and keeps the constructor's registration apart from ReleaseInstance's decrement
// and delete.
std::mutex useCountMutex;
int32_t useCount = 0;

// The largest value two 7-bit bytes can hold (16383). It caps the reply header length and the
// chunk size.
constexpr int32_t maxSevenBitPair = 0x3FFF;

/** Appends the number as two 7-bit bytes, as MIDI-CI writes them. */
void AppendSevenBitPair(std::vector<uint8_t>& bytes, int32_t value)
{
    // The vector grows first so that the encoder can write its two bytes in place at the old end.
    const size_t at = bytes.size();
    bytes.resize(at + 2);
    Midi::MidiCi::EncodeSevenBitNumber(value, 2, bytes.data() + at);
}

/** A MIDI-CI message's 13 header bytes, from the source to the destination MUID. */
std::vector<uint8_t> MidiCiHeader(uint8_t subId2, uint32_t sourceMuid, uint32_t destinationMuid)
{
    std::vector<uint8_t> bytes(Midi::MidiCi::headerSize);
    Midi::MidiCi::WriteMessageHeader(bytes.data(), subId2, sourceMuid, destinationMuid);
    return bytes;
}

} // namespace

//==============================================================================
std::vector<uint8_t> PropertyExchangeReply::ToBytes(uint8_t requestId, int32_t chunkCount,
                                                    int32_t chunkNumber) const
{
    // The reply is laid out as the MIDI-CI header, the request id, the header length and header,
    // the chunk count, the chunk number, and the body length and body. The request id is masked to
    // 7 bits because SysEx data bytes must stay below 0x80.
    std::vector<uint8_t> bytes = MidiCiHeader(subId, sourceMuid, destinationMuid);
    bytes.push_back(requestId & 0x7F);
    AppendSevenBitPair(bytes, static_cast<int32_t>(header.size()));
    bytes.insert(bytes.end(), header.begin(), header.end());
    AppendSevenBitPair(bytes, chunkCount);
    AppendSevenBitPair(bytes, chunkNumber);
    AppendSevenBitPair(bytes, static_cast<int32_t>(body.size()));
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

//==============================================================================
ProductBase::ProductBase()
{
    // A second product constructed later takes over the pointer and resets the count to 1.
    std::lock_guard guard(useCountMutex);
    currentProduct.store(this);
    useCount = 1;
}

void ProductBase::ReleaseInstance()
{
    std::lock_guard guard(useCountMutex);
    // Once the count has reached zero, further calls do nothing, so an extra release cannot delete
    // twice.
    if (useCount <= 0)
        return;
    // The product deleted is the one currentProduct points to, and its destructor then clears the
    // pointer.
    if (--useCount == 0)
        delete currentProduct.load();
}

ProductBase::~ProductBase()
{
    ProductBase* self = this;
    // The pointer is cleared only if it still points to this object, so destroying an older
    // product leaves a newer registration in place.
    currentProduct.compare_exchange_strong(self, nullptr);
}

ProductBase* ProductBase::GetCurrentProduct()
{
    return currentProduct.load();
}

void ProductBase::MarkDataUnloaded()
{
    // dataLoaded shares the lock that PreloadData holds while it loads, so marking the data
    // unloaded waits for a load that is already running.
    std::lock_guard guard(lock);
    dataLoaded = false;
}

bool ProductBase::IsDataLoaded()
{
    std::lock_guard guard(lock);
    return dataLoaded;
}

void ProductBase::EngineRootCreated(ObjectTree*) {}

void ProductBase::EngineStarting(Engine*) {}

std::string ProductBase::GetProductNameCode() const
{
    return GetProductName();
}

std::string ProductBase::GetProductVersion() const
{
    return "unknown";
}

bool ProductBase::SupportsVectorEnvelope() const
{
    return false;
}

bool ProductBase::SupportsPhysicsModulator() const
{
    return false;
}

bool ProductBase::SupportsHalfDamper() const
{
    return false;
}

bool ProductBase::UsesDamperReleaseCurve() const
{
    return false;
}

bool ProductBase::HasConvertPositionSetting() const
{
    return true;
}

bool ProductBase::SupportsOrbikPhysicsSysExProtocol() const
{
    return false;
}

bool ProductBase::DerivesServerNameFromNetworkNode() const
{
    return false;
}

std::string ProductBase::GetServerNameForNetworkNode(int32_t) const
{
    return {};
}

bool ProductBase::IsDateTimeValid(ObjectTree*) const
{
    return false;
}

int32_t ProductBase::GetUndoBudget() const
{
    return defaultUndoBudget;
}

int32_t ProductBase::GetMaxPooledPerformances() const
{
    return 0;
}

bool ProductBase::AllowsSampleBankData() const
{
    return true;
}

bool ProductBase::SupportsSamplePreload() const
{
    return true;
}

bool ProductBase::IsSampleBankEnabled(const std::array<uint8_t, 16>& bankId) const
{
    // By default, a bank whose byte 4 equals userOrigin is disabled and every other bank is
    // enabled.
    return bankId[4] != userOrigin;
}

bool ProductBase::KeepReleasedSampleCaches() const
{
    return true;
}

bool ProductBase::HasFilterCutoffMacroTarget() const
{
    return false;
}

bool ProductBase::UsesStoredModulatorIds() const
{
    return false;
}

bool ProductBase::HasPitchLfoIntensityMacroTarget() const
{
    return false;
}

bool ProductBase::HasEnvelopeMacroModifiers() const
{
    return false;
}

bool ProductBase::HasFilterMacroModifiers() const
{
    return false;
}

bool ProductBase::HasPitchLfoMacroModifiers() const
{
    return false;
}

int32_t ProductBase::GetFirstActiveAssignableMacro() const
{
    return 0;
}

bool ProductBase::IsParameterSmoothingEnabled() const
{
    return false;
}

bool ProductBase::UsesPreferencesFile() const
{
    return true;
}

bool ProductBase::CheckSampleFormat(const uint8_t* sampleDescription) const
{
    // A null description passes. Otherwise the check fails only when byte 4 equals 2.
    return sampleDescription == nullptr || sampleDescription[4] != 2;
}

bool ProductBase::AcceptsMessageWhileInactive(uint8_t status, uint8_t data1, uint8_t data2) const
{
    // By default, a message passes while the product is inactive only if IsReleaseOrStateMessage
    // accepts it. A derived product can widen this.
    return IsReleaseOrStateMessage(status, data1, data2);
}

bool ProductBase::IsReleaseOrStateMessage(uint8_t status, uint8_t data1, uint8_t data2)
{
    // Only the status nibble counts, so the same rule applies on every channel. For example, 0x93
    // 0x3C 0x00 is a note-on with velocity 0 and passes, while 0x93 0x3C 0x40 does not.
    switch (status & 0xF0)
    {
    case Midi::noteOff:
    case Midi::pitchBend:
        return true;
    case Midi::noteOn:
        return data2 == 0;
    case Midi::controlChange:
        return data1 == Midi::damperController || data1 == Midi::sostenutoController ||
               data1 == Midi::allSoundOffController || data1 == Midi::allNotesOffController;
    default:
        return false;
    }
}

//==============================================================================
namespace
{

// Each of these helpers gives null when the tree has no services or the services lack that source.
SystemPreferencesSource* PreferencesOf(ObjectTree* context)
{
    const ObjectServices* services = ObjectServicesOf(context);
    return services != nullptr ? services->GetSystemPreferencesSource() : nullptr;
}

SampleBankPreloadSource* SampleBanksOf(ObjectTree* context)
{
    const ObjectServices* services = ObjectServicesOf(context);
    return services != nullptr ? services->GetSampleBankPreloadSource() : nullptr;
}

MidiCiDeviceSource* MidiCiDeviceOf(ObjectTree* context)
{
    const ObjectServices* services = ObjectServicesOf(context);
    return services != nullptr ? services->GetMidiCiDeviceSource() : nullptr;
}

int32_t GetGlobalMidiChannel(ObjectTree* context)
{
    return SystemPreferencesSource::GlobalMidiChannelOf(PreferencesOf(context));
}

} // namespace

std::unique_ptr<MidiInterceptor> ProductBase::CreateMidiInterceptor(ObjectTree*)
{
    return nullptr;
}

std::unique_ptr<ProductBase::EngineBlockData> ProductBase::CreateEngineBlockData()
{
    return nullptr;
}

void ProductBase::ProcessEngineBlock(ObjectTree*, EngineBlockData*) {}

void ProductBase::ConfigureMixerSlots(ObjectTree*) {}

std::unique_ptr<MainOutputStage> ProductBase::CreateMainOutput()
{
    return nullptr;
}

std::unique_ptr<ServerObject> ProductBase::CreateProductSettings(ObjectTree*)
{
    return nullptr;
}

std::unique_ptr<ProductMidiHandler> ProductBase::CreateMidiHandler(ObjectTree*)
{
    return nullptr;
}

std::shared_ptr<MidiInputDevice> ProductBase::CreateInternalMidiInput(ObjectTree*, int32_t)
{
    return nullptr;
}

void ProductBase::CreateProductObjects(ObjectTree*) {}

void ProductBase::FactorySettingsLoading(int32_t, int32_t, int32_t) {}

void ProductBase::FactorySettingsLoaded() {}

std::string ProductBase::GetFactoryImportFileName()
{
    return {};
}

bool ProductBase::AcceptClient(const std::string&, const std::string&, std::string&)
{
    return true;
}

std::unique_ptr<ProductService> ProductBase::CreateProductService(Server*)
{
    return nullptr;
}

void ProductBase::RecallLastSelectedPerformance(ObjectTree* context)
{
    if (context == nullptr)
        return;
    // The edit lock covers the lookup and the value change together.
    ObjectTree::EditLock editLock(*context);
    SystemPreferencesSource* preferences = PreferencesOf(context);
    ObjectDirectory* directory = context->GetObjectDirectory();
    if (preferences == nullptr || directory == nullptr)
        return;
    // If the preferences, the directory or the object at currentPerformancePath is missing,
    // nothing changes.
    const boost::intrusive_ptr<Object> selection = directory->FindObjectByPath(currentPerformancePath);
    if (selection == nullptr)
        return;
    Value row;
    // The stored row id is written as an int64 value into the current-performance object, with the
    // direct change mode.
    row.SetInt64(preferences->GetLastSelectedPerformance());
    selection->SetValue(row, ServerObject::directChangeMode);
}

void ProductBase::CarryOverDamper(PerformanceSource* oldPerformance, PerformanceSource* newPerformance)
{
    if (oldPerformance == nullptr || newPerformance == nullptr)
        return;
    // The channel comes from the new performance's tree, so the control change reaches it on that
    // tree's global channel.
    const int32_t channel = GetGlobalMidiChannel(newPerformance->GetObjectTree());
    // The old damper value is masked to 7 bits so the message stays a valid control change.
    const uint8_t message[3] = {static_cast<uint8_t>(Midi::controlChange + channel), Midi::damperController,
                                static_cast<uint8_t>(oldPerformance->GetDamperValue() & 0x7F)};
    newPerformance->HandleMidiMessage(message, sizeof(message));
}

void ProductBase::PerformanceReloadRequested(PerformanceSource*) {}

std::unique_ptr<ServerObject> ProductBase::CreatePerformanceExtension(ServerObject*)
{
    return nullptr;
}

bool ProductBase::GetPanelState(ObjectTree*, std::string&)
{
    return false;
}

void ProductBase::PerformanceLoaded(ServerObject*) {}

void ProductBase::BeginProgramUpdate(ServerObject*, int32_t, ServerObject*) {}

void ProductBase::EndProgramUpdate(ServerObject*, int32_t, ServerObject*) {}

void ProductBase::PerformGeneralSoundConversion(ObjectTree*, SparseSet<int64_t>&) {}

void ProductBase::ProcessDerivedObjects(ObjectTree*, SparseSet<int64_t>&, bool) {}

std::string ProductBase::GenerateReport(ObjectTree*, int32_t)
{
    return {};
}

void ProductBase::StampBankListEntries(const std::string& product, ZelmProtocolMessage::SoundListBundle& list)
{
    for (int i = 0; i < list.item_size(); ++i)
    {
        // Each item gets the product name and its position in the list. Only performance items are
        // then passed to the BankListEntryStamped hook.
        ZelmProtocolMessage::SoundListBundle_Item& entry = *list.mutable_item(i);
        ZelmProtocolMessage::ObjectInfo& info = *entry.mutable_info();
        info.set_product(product);
        info.set_index_in_collection(static_cast<uint32_t>(i));
        if (entry.sound_list_item_case() == ZelmProtocolMessage::SoundListBundle_Item::kPerformance)
            BankListEntryStamped(entry);
    }
}

void ProductBase::BankListEntryStamped(ZelmProtocolMessage::SoundListBundle_Item&) {}

void ProductBase::BuildIdentityReplyBody(std::vector<uint8_t>& reply, ObjectTree* context)
{
    // This is a Universal Non-Real-Time identity reply (0x7E, device id, 0x06 0x02) without the
    // SysEx start and end bytes. The device id is the global MIDI channel, and the manufacturer id
    // follows it.
    reply = {0x7E, static_cast<uint8_t>(GetGlobalMidiChannel(context)), 0x06, 0x02, midiManufacturerId};
    AppendSevenBitPair(reply, GetDeviceFamilyCode());
    AppendSevenBitPair(reply, GetDeviceModelCode());
    // Four zero bytes stand where the identity reply carries the software revision.
    reply.insert(reply.end(), 4, 0);
}

//==============================================================================
void ProductBase::PreloadAdditionalData(ObjectTree*, GlobalProgressItem*) {}

int32_t ProductBase::GetAdditionalPreloadAmount(ObjectTree*)
{
    return 0;
}

int64_t ProductBase::GetPreloadMemoryEstimate(ObjectTree* context)
{
    SampleBankPreloadSource* banks = SampleBanksOf(context);
    if (banks == nullptr)
        return 0;
    // The estimate is the PCM size plus pcmFileOpenAmount for each PCM file. This matches the
    // per-file amount that LoadSampleBanks passes when it opens the files, so the estimate and the
    // progress it drives use the same units.
    return banks->GetPreloadPcmSize(context) + int64_t{pcmFileOpenAmount} * banks->GetPcmFileCount();
}

void ProductBase::LoadSampleBanks(ObjectTree* context, GlobalProgressItem* progress,
                                  const std::atomic<bool>& cancel)
{
    SampleBankPreloadSource* banks = SampleBanksOf(context);
    // Cancel is checked before each phase, so a cancel during the bank preload skips opening the
    // PCM files.
    if (banks == nullptr || cancel.load())
        return;
    banks->PreloadBanks(progress, cancel);
    if (!cancel.load())
        banks->OpenAllPcmFiles(progress, pcmFileOpenAmount, cancel);
}

void ProductBase::PreloadData(ObjectTree* context, const std::atomic<bool>& cancel)
{
    // The total is computed before any loading and narrowed to 32 bits for the progress item.
    const auto total =
        static_cast<int32_t>(GetAdditionalPreloadAmount(context) + GetPreloadMemoryEstimate(context));

    std::unique_ptr<GlobalProgressItem> progress;
    {
        // The progress item is created and destroyed only under the tree's edit lock, when the
        // tree has one.
        EditLockIfAny editLock(context);
        progress = std::make_unique<GlobalProgressItem>(context, "Loading Sound Data", total);
    }

    if (!cancel.load())
    {
        // Holding lock across the check and the load means concurrent callers load the banks once;
        // a later caller sees dataLoaded and skips the load.
        std::lock_guard guard(lock);
        if (!dataLoaded)
        {
            LoadSampleBanks(context, progress.get(), cancel);
            dataLoaded = true; // also after a cancel: the next engine start loads again anyway
        }
    }

    // Additional data is preloaded on every call that is not cancelled, not only on the call that
    // loaded the banks.
    if (!cancel.load())
        PreloadAdditionalData(context, progress.get());

    EditLockIfAny editLock(context);
    progress.reset();
}

//==============================================================================
uint64_t ProductBase::SubtractStorageReserve(uint64_t availableBytes)
{
    // A reserve larger than the space available gives 0 rather than wrapping the unsigned
    // subtraction.
    return availableBytes > userStorageReserve ? availableBytes - userStorageReserve : 0;
}

uint64_t ProductBase::GetAvailableUserStorageSpace()
{
    // Failures reported through error_code and failures thrown as exceptions both end as 0 bytes
    // available.
    try
    {
        const std::filesystem::path folder = FileSystem::GetInstance()->GetInternalFolder();
        std::error_code error;
        if (folder.empty() || !std::filesystem::is_directory(folder, error))
            return 0;
        const std::filesystem::space_info space = std::filesystem::space(folder, error);
        if (error)
            return 0;
        return SubtractStorageReserve(space.available);
    }
    catch (...)
    {
        return 0;
    }
}

//==============================================================================
bool ProductBase::BuildDiscoveryReply(ObjectTree* context, std::vector<uint8_t>& reply,
                                      uint32_t requesterMuid)
{
    // Without a MIDI-CI device source the reply is left untouched and the call returns false.
    MidiCiDeviceSource* device = MidiCiDeviceOf(context);
    if (device == nullptr)
        return false;
    // Our own MUID is the source and the requester's MUID is the destination. The 16-byte identity
    // block follows the header.
    reply = MidiCiHeader(Midi::MidiCi::SubId2::replyToDiscovery, device->GetOwnMuid(), requesterMuid);
    const MidiCiDeviceSource::Identity identity = device->GetOwnIdentity();
    reply.insert(reply.end(), identity.begin(), identity.end());
    return true;
}

void ProductBase::MidiCiIdentityInvalidated(ObjectTree*) {}

bool ProductBase::HandlePropertyExchangeGet(const PropertyExchangeRequestHeader& header, ObjectTree* context,
                                            PropertyExchangeReplies& replies, uint32_t requesterMuid)
{
    // The replies are cleared first, so an unknown resource returns false with no messages.
    replies.clear();
    const auto handler = resourceHandlers.find(header.resource);
    if (handler == resourceHandlers.end())
        return false;
    // The builder fills a local list, so the caller's list holds only this request's messages. A
    // builder that adds nothing still makes the call return true.
    PropertyExchangeReplies produced;
    handler->second(produced, header, context, requesterMuid);
    replies = produced;
    return true;
}

bool ProductBase::HandlePropertyExchangeSubscription(const PropertyExchangeRequestHeader&, const std::string&,
                                                     const std::string&, ObjectTree*, PropertyExchangeReply&,
                                                     uint32_t)
{
    return false;
}

bool ProductBase::CollectSubscriptionUpdates(ObjectTree*, Object*,
                                             std::vector<PropertyExchangeSubscriptionUpdate>&)
{
    return false;
}

void ProductBase::NotifySubscriptionChildrenChanged(ObjectTree*, const std::string&) {}

int32_t ProductBase::GetCiCategorySupported() const
{
    return 0;
}

int32_t ProductBase::GetMaxSysExSize() const
{
    return defaultMaxSysExSize;
}

void ProductBase::AddResourceHandler(const std::string& resource, ResourceHandler handler)
{
    // Adding a name that already exists replaces its handler, so a derived product can override
    // one of the standard resources after they are registered.
    resourceHandlers[resource] = std::move(handler);
}

void ProductBase::RegisterPropertyExchangeResources()
{
    using Builder = void (ProductBase::*)(PropertyExchangeReplies&, const PropertyExchangeRequestHeader&,
                                          ObjectTree*, uint32_t);
    const std::pair<const char*, Builder> builders[] = {
        {"ResourceList", &ProductBase::BuildResourceListReply},
        {"DeviceInfo", &ProductBase::BuildDeviceInfoReply},
        {"ChannelList", &ProductBase::BuildChannelListReply},
        {"ProgramList", &ProductBase::BuildProgramListReply},
        {"JSONSchema", &ProductBase::BuildJsonSchemaReply},
    };
    for (const auto& [resource, builder] : builders)
    {
        // The handler captures this, so it calls the builder on this product and must not outlive
        // it.
        AddResourceHandler(resource, [this, builder = builder](PropertyExchangeReplies& replies,
                                                               const PropertyExchangeRequestHeader& header,
                                                               ObjectTree* context, uint32_t muid)
                           { (this->*builder)(replies, header, context, muid); });
    }
}

void ProductBase::BuildResourceListReply(PropertyExchangeReplies& replies,
                                         const PropertyExchangeRequestHeader&, ObjectTree* context,
                                         uint32_t requesterMuid)
{
    MidiCiDeviceSource* device = MidiCiDeviceOf(context);
    // Without a device source the body is empty, but a status-200 reply is still sent.
    const std::string body = device != nullptr ? device->BuildResourceList() : std::string();
    BuildPropertyExchangeReply(replies, context, requesterMuid, BuildReplyHeader(200), body);
}

void ProductBase::BuildDeviceInfoReply(PropertyExchangeReplies& replies, const PropertyExchangeRequestHeader&,
                                       ObjectTree* context, uint32_t requesterMuid)
{
    MidiCiDeviceSource* device = MidiCiDeviceOf(context);
    const std::string body = device != nullptr ? device->BuildDeviceInfo() : std::string();
    BuildPropertyExchangeReply(replies, context, requesterMuid, BuildReplyHeader(200), body);
}

void ProductBase::BuildChannelListReply(PropertyExchangeReplies&, const PropertyExchangeRequestHeader&,
                                        ObjectTree*, uint32_t)
{
}

void ProductBase::BuildProgramListReply(PropertyExchangeReplies&, const PropertyExchangeRequestHeader&,
                                        ObjectTree*, uint32_t)
{
}

void ProductBase::BuildJsonSchemaReply(PropertyExchangeReplies& replies,
                                       const PropertyExchangeRequestHeader& header, ObjectTree* context,
                                       uint32_t requesterMuid)
{
    // An empty schema gives a reply with status 404 and an empty body.
    const std::string schema = GetJsonSchema(header.resId);
    BuildPropertyExchangeReply(replies, context, requesterMuid, BuildReplyHeader(schema.empty() ? 404 : 200),
                               schema);
}

std::string ProductBase::GetJsonSchema(const std::string&)
{
    return {};
}

std::string ProductBase::BuildReplyHeader(int32_t status)
{
    // For example, 200 gives {"status":200}.
    return "{\"status\":" + std::to_string(status) + "}";
}

void ProductBase::BuildPropertyExchangeReply(PropertyExchangeReplies& replies, ObjectTree* context,
                                             uint32_t requesterMuid, const std::string& header,
                                             const std::string& body)
{
    MidiCiDeviceSource* device = MidiCiDeviceOf(context);
    // The limit is the smaller of our own maximum and the requester's advertised maximum. Our own
    // maximum stays in force when there is no device source, and the source MUID is then 0.
    int32_t limit = GetMaxSysExSize();
    uint32_t ownMuid = 0;
    if (device != nullptr)
    {
        ownMuid = device->GetOwnMuid();
        limit = std::min(limit, MidiCiDeviceSource::GetMaxSysExSize(device->GetRemoteDevice(requesterMuid)));
    }

    // An unknown requester advertises 0, and a tiny maximum leaves no room for a body: each message
    // then carries the smallest legal chunk, one byte, instead of dividing by nothing or looping
    // forever. The body length is a 14-bit field.
    auto chunkSize = [limit](size_t headerLength)
    {
        // The room for a chunk is the limit, minus the header and the fixed reply overhead, minus
        // 5 more bytes. Later chunks carry no header, so their room is larger than the first
        // chunk's.
        const int64_t room = int64_t{limit} - (static_cast<int64_t>(headerLength) + replyOverhead) - 5;
        return static_cast<size_t>(std::clamp<int64_t>(room, 1, maxSevenBitPair));
    };

    PropertyExchangeReply first;
    first.sourceMuid = ownMuid;
    first.destinationMuid = requesterMuid;
    // The header is cut to 16383 bytes because its length field has only 14 bits.
    first.header = header.substr(0, static_cast<size_t>(maxSevenBitPair));
    // An empty body still yields one reply, with the header and no body.
    size_t offset = std::min(body.size(), chunkSize(first.header.size()));
    first.body = body.substr(0, offset);
    replies.push_back(std::move(first));

    // For example, a 1000-byte body with a 300-byte first chunk and 400-byte later chunks gives
    // three replies of 300, 400 and 300 bytes. The chunk count and number are filled in later,
    // when ToBytes is called.
    const size_t laterChunk = chunkSize(0);
    while (offset < body.size())
    {
        PropertyExchangeReply next;
        next.sourceMuid = ownMuid;
        next.destinationMuid = requesterMuid;
        next.body = body.substr(offset, laterChunk);
        // Each chunk is at least one byte, so the offset always advances and the loop ends.
        offset += next.body.size();
        replies.push_back(std::move(next));
    }
}

//==============================================================================
double ClearBlock512(void* block)
{
    // The caller must supply at least 512 writable bytes. The function always returns 0.0.
    std::memset(block, 0, 512);
    return 0.0;
}

} // namespace Corvane
