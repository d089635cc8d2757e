#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ZelmProtocolMessage
{
class SoundListBundle;
class SoundListBundle_Item;
} // namespace ZelmProtocolMessage

namespace Corvane
{

class Engine;
class ObjectTree;
class GlobalProgressItem;
class MainOutputStage;
class MidiInputDevice;
class MidiInterceptor;
class Object;
class PerformanceSource;
class ProductMidiHandler;
class ProductService;
class Server;
class ServerObject;
template <typename T> class SparseSet;

/** The parsed header of a MIDI-CI Property Exchange request: the resource it names and its "resId". */
struct PropertyExchangeRequestHeader
{
    std::string resource;
    std::string resId;
};

/** One Reply to Get Property Data message before the responder numbers it: the two MUIDs, the
    header text (empty after the first chunk) and one chunk of the body.
*/
struct PropertyExchangeReply
{
    static constexpr uint8_t subId = 0x35;

    uint32_t sourceMuid = 0;
    uint32_t destinationMuid = 0;
    std::string header;
    std::string body;

    /** The SysEx body (without F0 and F7) with the request id and chunk numbers the responder gives. */
    std::vector<uint8_t> ToBytes(uint8_t requestId, int32_t chunkCount, int32_t chunkNumber) const;
};

using PropertyExchangeReplies = std::vector<PropertyExchangeReply>;

/** What a change of a watched object means for one Property Exchange subscription: a notify only, or
    the new value texts of property paths (the first one is compared with the last one sent).
*/
struct PropertyExchangeSubscriptionUpdate
{
    bool notifyOnly = false;
    std::string subscribeId;
    std::vector<std::pair<std::string, std::string>> values;
};

//==============================================================================
/** The description of the concrete instrument product that the framework runs in.

    The framework asks it for the product's identity, capacities and feature switches, and lets it
    take part in start-up, preload and MIDI-CI: every question has a default here, and each
    instrument supplies a subclass that answers differently where it needs to. The framework reaches
    the current product through one process-wide pointer, which the constructor sets and the
    destructor clears. Code that may run without a product (the desktop utility constructs none)
    checks it for null.

    The base implements the preload of sample data with a progress item, the free space of the user
    storage and the MIDI-CI Property Exchange resources "ResourceList", "DeviceInfo", "ChannelList",
    "ProgramList" and "JSONSchema".
*/
class ProductBase
{
public:
    /** Fills the reply list for one Property Exchange request. */
    using ResourceHandler =
        std::function<void(PropertyExchangeReplies& replies, const PropertyExchangeRequestHeader& header,
                           ObjectTree* context, uint32_t requesterMuid)>;

    /** Makes this object the current product. */
    ProductBase();

    /** Clears the current product when it is this object. */
    virtual ~ProductBase();

    //==============================================================================
    /** The framework's start-up, once, after its process-wide singletons exist. */
    virtual void Initialise() = 0;

    /** Forgets that the sample data was loaded, so that the next preload loads it again. */
    virtual void MarkDataUnloaded();

    virtual void EngineRootCreated(ObjectTree* context);
    virtual void EngineStarting(Engine* engine);

    /** Drops one use of the current product (its construction counts as one); the last deletes it. */
    static void ReleaseInstance();

    //==============================================================================
    // Identity.
    virtual std::string GetProductName() const = 0;
    virtual std::string GetProductNameCode() const;
    virtual std::string GetProductVersion() const;
    virtual std::string GetProductModelName() const = 0;
    virtual std::string GetSystemArchitecture() const = 0;

    //==============================================================================
    // Capacities and feature switches.
    virtual bool SupportsVectorEnvelope() const;
    virtual bool SupportsPhysicsModulator() const;
    virtual bool SupportsHalfDamper() const;

    /** Whether a general amp envelope whose sustain is silent stretches its release by the damper
        pedal along the steep curve; false.
    */
    virtual bool UsesDamperReleaseCurve() const;
    virtual bool HasConvertPositionSetting() const;

    /** Whether the physics modulator may also be steered by SysEx, which gives the system
        preferences' controller assignment its sixth entry; false.
    */
    virtual bool SupportsOrbikPhysicsSysExProtocol() const;

    /** Whether the server name follows the network node number (GetServerNameForNetworkNode);
        false.
    */
    virtual bool DerivesServerNameFromNetworkNode() const;

    /** The server name for a network node number; empty by default. */
    virtual std::string GetServerNameForNetworkNode(int32_t node) const;
    virtual bool IsDateTimeValid(ObjectTree* context) const;

    /** The units of a performance's undo budget. */
    virtual int32_t GetUndoBudget() const;

    /** The most performances the performance pool keeps; 0 for no limit. */
    virtual int32_t GetMaxPooledPerformances() const;
    virtual bool AllowsSampleBankData() const;

    /** Whether the precache data of collections marked for preloading is preloaded; true. */
    virtual bool SupportsSamplePreload() const;

    /** Whether a sample bank may be played, by its 16-byte id: every bank but user banks (origin 2
        in byte 4).
    */
    virtual bool IsSampleBankEnabled(const std::array<uint8_t, 16>& bankId) const;

    /** Whether start caches that nobody references stay loaded until memory runs short; true. */
    virtual bool KeepReleasedSampleCaches() const;
    virtual bool HasFilterCutoffMacroTarget() const;

    /** Whether the modulator lists place stored modulators by their deprecated one-based ids, as
        older data of some products needs; false.
    */
    virtual bool UsesStoredModulatorIds() const;
    virtual bool HasPitchLfoIntensityMacroTarget() const;

    /** Whether programs carry the envelope ("Attack" to "Release"), filter and pitch-LFO groups of
        built-in macros; false each.
    */
    virtual bool HasEnvelopeMacroModifiers() const;
    virtual bool HasFilterMacroModifiers() const;
    virtual bool HasPitchLfoMacroModifiers() const;

    /** The first of a program's assignable macros that serves as a modulation source; 0. */
    virtual int32_t GetFirstActiveAssignableMacro() const;

    /** Whether automation changes of running sounds glide through the engine's parameter smoother;
        off by default.
    */
    virtual bool IsParameterSmoothingEnabled() const;
    virtual bool UsesPreferencesFile() const;

    /** False for sample descriptions the product cannot play: those whose fifth byte is 2. */
    virtual bool CheckSampleFormat(const uint8_t* sampleDescription) const;

    /** Whether a performance that is not the active one still takes a channel message: note
        releases, pitch bend and the damper, sostenuto, sound-off and notes-off controllers.
    */
    virtual bool AcceptsMessageWhileInactive(uint8_t status, uint8_t data1, uint8_t data2) const;

    /** The default of AcceptsMessageWhileInactive, also for a process without a product. */
    static bool IsReleaseOrStateMessage(uint8_t status, uint8_t data1, uint8_t data2);

    //==============================================================================
    // Engine components and hooks.

    /** An object that sees every channel message before the performances do; none by default. */
    virtual std::unique_ptr<MidiInterceptor> CreateMidiInterceptor(ObjectTree* context);

    /** Memory of the product's that the engine hands to ProcessEngineBlock every block. */
    class EngineBlockData
    {
    public:
        virtual ~EngineBlockData() = default;
    };

    /** The engine's start asks for the product's block data, which the engine keeps until it goes;
        none by default.
    */
    virtual std::unique_ptr<EngineBlockData> CreateEngineBlockData();

    /** The last step of every block's start, on the audio callback thread, with the block data (null
        without); nothing by default.
    */
    virtual void ProcessEngineBlock(ObjectTree* context, EngineBlockData* blockData);

    /** Lays out the mixer's slots of the engine root whose tree it is as the engine starts (the
        product finds them through the model's port); nothing by default.
    */
    virtual void ConfigureMixerSlots(ObjectTree* tree);

    /** The stage after the mixer, which the engine prepares, lists under the root server object and
        hands the System Exclusive messages it receives; none by default.
    */
    virtual std::unique_ptr<MainOutputStage> CreateMainOutput();

    /** The product's settings, a storable server object that the engine stores beside the system
        preferences, in <internal folder>/<its name>.settings, and lists under the root server
        object; none by default. Called under the edit lock.
    */
    virtual std::unique_ptr<ServerObject> CreateProductSettings(ObjectTree* context);

    /** The handler of program changes and System Exclusive messages; none by default. */
    virtual std::unique_ptr<ProductMidiHandler> CreateMidiHandler(ObjectTree* context);

    /** An input of the instrument's own, which the engine adds to its "Internal MIDI" group and whose
        messages it also sends to the external outputs; the parameter is the one the engine root was
        made with. None by default.
    */
    virtual std::shared_ptr<MidiInputDevice> CreateInternalMidiInput(ObjectTree* context, int32_t parameter);

    /** The engine's start, once its parts and the product's settings exist: the product makes its
        own objects (the root keeps them as its product objects); nothing by default.
    */
    virtual void CreateProductObjects(ObjectTree* context);

    /** Around Engine::LoadFactorySettings, which passes its three values unchanged; nothing by
        default.
    */
    virtual void FactorySettingsLoading(int32_t first, int32_t second, int32_t third);
    virtual void FactorySettingsLoaded();

    /** A file of the factory folder that the factory settings import into the sound library; none
        (empty) by default.
    */
    virtual std::string GetFactoryImportFileName();

    /** Whether a client may register with the server; a refusal may say why. True by default. */
    virtual bool AcceptClient(const std::string& name, const std::string& version,
                              std::string& rejectionReason);

    /** An extra RPC service that the server registers; none by default. */
    virtual std::unique_ptr<ProductService> CreateProductService(Server* server);

    /** Selects the system preferences' "Last Selected Performance" as the server's "Current
        Performance"; nothing without the preferences or the server.
    */
    virtual void RecallLastSelectedPerformance(ObjectTree* context);

    /** Feeds the old performance's damper value to the new one on the global MIDI channel, so that a
        held pedal stays held across a performance switch.
    */
    virtual void CarryOverDamper(PerformanceSource* oldPerformance, PerformanceSource* newPerformance);

    virtual void PerformanceReloadRequested(PerformanceSource* performance);

    /** The object a performance carries for the product, stored in the performance's
        product-specific block; none by default.
    */
    virtual std::unique_ptr<ServerObject> CreatePerformanceExtension(ServerObject* performance);

    /** The state of the product's control panel, which a performance stores with itself; false (the
        default) for a product without a panel.
    */
    virtual bool GetPanelState(ObjectTree* context, std::string& state);

    /** A performance has read its stored form. */
    virtual void PerformanceLoaded(ServerObject* performance);

    /** Around the reload of an instrument track's program from the sound database. */
    virtual void BeginProgramUpdate(ServerObject* performance, int32_t trackIndex, ServerObject* program);
    virtual void EndProgramUpdate(ServerObject* performance, int32_t trackIndex, ServerObject* program);

    /** Gives every entry an object info with the product text and its position in the list, and
        hands the performance entries to BankListEntryStamped.
    */
    virtual void StampBankListEntries(const std::string& product, ZelmProtocolMessage::SoundListBundle& list);
    virtual void BankListEntryStamped(ZelmProtocolMessage::SoundListBundle_Item& entry);

    /** The product's own conversion of stored sounds; changedRows receives the rows it rewrote.
        Nothing by default.
    */
    virtual void PerformGeneralSoundConversion(ObjectTree* context, SparseSet<int64_t>& changedRows);

    /** Creates the product's derived objects (or, with updateExisting, brings those made earlier up
        to date); changedRows receives the rows it wrote. Nothing by default.
    */
    virtual void ProcessDerivedObjects(ObjectTree* context, SparseSet<int64_t>& changedRows,
                                       bool updateExisting);

    /** A product-specific report of the given type; empty by default. */
    virtual std::string GenerateReport(ObjectTree* context, int32_t reportType);

    //==============================================================================
    // MIDI identity.

    /** The 13-byte Identity Reply body (without F0 and F7); the engine sends it when this returns
        true.
    */
    virtual bool BuildIdentityReply(ObjectTree* context, std::vector<uint8_t>& reply) = 0;

    /** The 14-bit family and model codes of the MIDI identity. */
    virtual int32_t GetDeviceFamilyCode() const = 0;
    virtual int32_t GetDeviceModelCode() const = 0;

    /** A ready-made body for BuildIdentityReply: the global MIDI channel as device id, the maker's
        manufacturer id, the family and model codes and a zero software revision.
    */
    void BuildIdentityReplyBody(std::vector<uint8_t>& reply, ObjectTree* context);

    //==============================================================================
    // Preload.
    virtual void PreloadAdditionalData(ObjectTree* context, GlobalProgressItem* progress);
    virtual int32_t GetAdditionalPreloadAmount(ObjectTree* context);

    /** The bytes the preload moves: the preload PCM of the sample banks plus 5 MiB per PCM file. */
    virtual int64_t GetPreloadMemoryEstimate(ObjectTree* context);

    /** Preloads the banks marked for preload, then opens every PCM file (5 MiB of progress each). */
    virtual void LoadSampleBanks(ObjectTree* context, GlobalProgressItem* progress,
                                 const std::atomic<bool>& cancel);

    /** Loads the sample data once (until MarkDataUnloaded) and then the product's own data, with a
        global progress item "Loading Sound Data". Stops between steps when cancel is set.
    */
    void PreloadData(ObjectTree* context, const std::atomic<bool>& cancel);

    bool IsDataLoaded();

    //==============================================================================
    // Storage.

    /** The calibration data lives with the product; these have no default. */
    virtual bool ReadCalibrationData(ObjectTree* context, std::string& bytes) = 0;
    virtual bool WriteCalibrationData(ObjectTree* context, const std::string& bytes) = 0;

    /** The space free for the user on the volume of the storage's "Internal" folder, less a reserve
        of 100 MiB; 0 when there is no such folder or anything fails.
    */
    virtual uint64_t GetAvailableUserStorageSpace();

    /** What is left of the available bytes after the reserve; never below 0. */
    static uint64_t SubtractStorageReserve(uint64_t availableBytes);

    //==============================================================================
    // MIDI-CI.

    /** The 29-byte Reply to Discovery body (without F0 and F7); false without a MIDI-CI device. */
    virtual bool BuildDiscoveryReply(ObjectTree* context, std::vector<uint8_t>& reply,
                                     uint32_t requesterMuid);

    /** Told after the engine withdrew its MIDI-CI MUID (Engine::SendInvalidateMuid); nothing here. */
    virtual void MidiCiIdentityInvalidated(ObjectTree* context);

    /** Answers a Get Property Data inquiry through the registered handler of its resource; false
        (the responder then answers 404) when there is none.
    */
    virtual bool HandlePropertyExchangeGet(const PropertyExchangeRequestHeader& header, ObjectTree* context,
                                           PropertyExchangeReplies& replies, uint32_t requesterMuid);

    /** Answers an Inquiry: Subscription ("start", "end" and the like) by filling the reply's header
        and body; false (the responder then answers 404) when the product does not handle it, as in
        the base product.
    */
    virtual bool HandlePropertyExchangeSubscription(const PropertyExchangeRequestHeader& header,
                                                    const std::string& command,
                                                    const std::string& subscribeId, ObjectTree* context,
                                                    PropertyExchangeReply& reply, uint32_t requesterMuid);

    /** The subscription updates a change of a watched object makes; false (nothing to send) in the
        base product.
    */
    virtual bool CollectSubscriptionUpdates(ObjectTree* context, Object* object,
                                            std::vector<PropertyExchangeSubscriptionUpdate>& updates);

    /** Told after a notify went out for a subscription that follows child changes; nothing here. */
    virtual void NotifySubscriptionChildrenChanged(ObjectTree* context, const std::string& subscribeId);
    virtual int32_t GetCiCategorySupported() const;
    virtual int32_t GetMaxSysExSize() const;

    /** Enters the handlers of the five standard resources; a product may enter more. */
    virtual void RegisterPropertyExchangeResources();

    virtual void BuildResourceListReply(PropertyExchangeReplies& replies,
                                        const PropertyExchangeRequestHeader& header, ObjectTree* context,
                                        uint32_t requesterMuid);
    virtual void BuildDeviceInfoReply(PropertyExchangeReplies& replies,
                                      const PropertyExchangeRequestHeader& header, ObjectTree* context,
                                      uint32_t requesterMuid);
    virtual void BuildChannelListReply(PropertyExchangeReplies& replies,
                                       const PropertyExchangeRequestHeader& header, ObjectTree* context,
                                       uint32_t requesterMuid);
    virtual void BuildProgramListReply(PropertyExchangeReplies& replies,
                                       const PropertyExchangeRequestHeader& header, ObjectTree* context,
                                       uint32_t requesterMuid);
    virtual void BuildJsonSchemaReply(PropertyExchangeReplies& replies,
                                      const PropertyExchangeRequestHeader& header, ObjectTree* context,
                                      uint32_t requesterMuid);
    virtual std::string GetJsonSchema(const std::string& resourceId);

    /** Splits a reply into messages that fit the smaller of both sides' maximum SysEx sizes: the first
        carries the header, the others an empty header. Every message carries at least one body
        byte while body remains, so a tiny or unknown maximum still ends.
    */
    void BuildPropertyExchangeReply(PropertyExchangeReplies& replies, ObjectTree* context,
                                    uint32_t requesterMuid, const std::string& header,
                                    const std::string& body);

    /** The handlers by resource name; empty until RegisterPropertyExchangeResources. */
    const std::unordered_map<std::string, ResourceHandler>& GetResourceHandlers() const
    {
        return resourceHandlers;
    }
    void AddResourceHandler(const std::string& resource, ResourceHandler handler);

    //==============================================================================
    /** The current product, or null when none exists. */
    static ProductBase* GetCurrentProduct();

    /** The reply header text {"status":<code>}. */
    static std::string BuildReplyHeader(int32_t status);

    static constexpr int32_t defaultUndoBudget = 1000;
    static constexpr int32_t defaultMaxSysExSize = 128;
    static constexpr uint64_t userStorageReserve = 100ull * 1024 * 1024;
    static constexpr int32_t pcmFileOpenAmount = 0x500000;

    /** The origin byte of user content in a sample bank id. */
    static constexpr uint8_t userOrigin = 2;

    /** The maker's one-byte MIDI manufacturer id: the one set aside for non-commercial use. */
    static constexpr uint8_t midiManufacturerId = 0x7D;

    /** The server's child that holds the current performance selection. */
    static constexpr const char* currentPerformancePath = "Current Performance";

    /** What a Reply to Get Property Data adds to its header and body. */
    static constexpr int32_t replyOverhead = 22;

private:
    std::unordered_map<std::string, ResourceHandler> resourceHandlers;
    std::mutex lock;
    bool dataLoaded = false;

    ProductBase(const ProductBase&) = delete;
    ProductBase& operator=(const ProductBase&) = delete;
};

/** Zeroes a block of 512 bytes and returns 0.0. */
double ClearBlock512(void* block);

} // namespace Corvane
