/*
 * Implements the client's proxy for a server descriptor. Local questions are answered from a cache
 * that ReadDigest fills; the rest go to the server through the Transport, mapped into the server's
 * space by MapLocked and back by UnmapLocked. ReadDigest builds its costly parts before it takes
 * cacheMutex, then swaps them in and retires the objects it replaces, so pointers already handed
 * out stay alive. Lookups that need the server release the mutex around the call and check the
 * cache again afterwards. An answer fetched in parallel therefore never overwrites a fresher one.
 */
#include "Parameter/RemoteParameterDescriptor.h"

#include "API/Message/ParameterDescriptorMessages.pb.h"
#include "API/Message/ServerMessages.pb.h"
#include "Parameter/ControlTaper.pb.h"
#include "Parameter/Conversion/ParameterDescriptorRemapping.h"
#include "Parameter/Conversion/ParameterTextConverter.h"
#include "Parameter/Range/ParameterControlTaper.h"
#include "Parameter/Range/PiecewiseLinearParameterControlTaper.h"

#include <algorithm>

namespace Corvane
{

namespace
{

// Serialises a taper so that two tapers can be compared by content rather than by pointer; a null
// taper gives an empty string.
std::string TaperBytes(const ParameterControlTaper* taper)
{
    if (taper == nullptr)
        return {};
    ZelmProtocolMessage::ControlTaper message;
    taper->WriteToMessage(message);
    return message.SerializeAsString();
}

} // namespace

RemoteParameterDescriptor::RemoteParameterDescriptor(
    Transport& descriptorTransport, int64_t descriptorId,
    const ZelmProtocolMessage::GetParameterDescriptorDigestResponse* digest)
    : transport(descriptorTransport)
{
    id = descriptorId;
    // Gives name a kept text that lasts as long as the proxy before any digest is read; ReadDigest
    // moves it only when the stored name changes.
    name = KeepLocked(stored.GetName());
    // Registered before any digest is read, so change notifications for this id that arrive during
    // the fetch are already routed to OnServerMessage.
    transport.RegisterDescriptor(id, this);

    if (digest != nullptr)
    {
        ReadDigest(*digest);
        return;
    }
    ZelmProtocolMessage::GetParameterDescriptorDigestResponse fetched;
    // A failed call and a non-OK result both leave the proxy unread, so HasReadDigest stays false
    // and local answers come from the default stored copy.
    if (transport.GetDigest(id, fetched) && fetched.result() == ZelmProtocolMessage::RESULT_OK)
        ReadDigest(fetched);
}

RemoteParameterDescriptor::~RemoteParameterDescriptor()
{
    // Unregistered first, so the transport stops routing this id's messages here before the cached
    // members are released.
    transport.ForgetDescriptor(id, this);

    controlTaper.reset();
    remapping.reset();

    ReleaseModulationSources();

    // A root object that outlives the proxy must not call it any more.
    if (const boost::intrusive_ptr<Object> root = std::move(rootObject))
        root->RemoveListener(this);

    databaseTypes.reset();
    validValues.clear();
    valueGroups.clear();
    stringListTexts.clear();
}

// The pointer comes from keptTexts, so it stays valid after ReadDigest switches name to another
// text.
const char* RemoteParameterDescriptor::CurrentName() const
{
    std::lock_guard lock(cacheMutex);
    return name;
}

// The caller must hold cacheMutex, because ReadDigest may swap remapping; the remapping's target
// answers ahead of the stored copy.
const ParameterDescriptor& RemoteParameterDescriptor::AnsweringLocked() const
{
    if (remapping != nullptr)
        return remapping->GetTargetDescriptor();
    return stored;
}

void RemoteParameterDescriptor::ReleaseModulationSources() const
{
    // Let go of outside the lock: a proxy's last reference may take locks of its own.
    std::map<int32_t, boost::intrusive_ptr<Object>> held;
    // held is declared before lock, so it is destroyed after the lock is released; the swap
    // empties the map under the mutex, and the references drop with the mutex already free.
    std::lock_guard lock(cacheMutex);
    held.swap(modulationSources);
}

const char* RemoteParameterDescriptor::KeepLocked(const std::string& text) const
{
    // std::set never moves its nodes and stores each distinct text once, so c_str stays valid
    // until the set is destroyed and repeated texts cost nothing more.
    return keptTexts.insert(text).first->c_str();
}

void RemoteParameterDescriptor::RetireLocked(std::shared_ptr<const void> going)
{
    // retired only grows here; its entries live until the proxy is destroyed, which keeps replaced
    // tapers, type lists and remappings valid behind raw pointers already returned.
    if (going != nullptr)
        retired.push_back(std::move(going));
}

const ParameterDescriptorRemapping* RemoteParameterDescriptor::GetRemapping() const
{
    std::lock_guard lock(cacheMutex);
    // The raw pointer stays valid after a later digest replaces the remapping, because the old one
    // is retired.
    return remapping.get();
}

//==============================================================================
Value RemoteParameterDescriptor::GetMinValue() const
{
    std::lock_guard lock(cacheMutex);
    // Under a remapping only the integer range counts, whatever the target's bound kinds.
    return remapping != nullptr ? Value(AnsweringLocked().GetMinInt()) : stored.GetMinValue();
}

Value RemoteParameterDescriptor::GetMaxValue() const
{
    std::lock_guard lock(cacheMutex);
    return remapping != nullptr ? Value(AnsweringLocked().GetMaxInt()) : stored.GetMaxValue();
}

int32_t RemoteParameterDescriptor::GetMinInt() const
{
    std::lock_guard lock(cacheMutex);
    // Under a remapping the target's integer bounds answer; otherwise the stored copy's bounds do.
    return AnsweringLocked().GetMinInt();
}

int32_t RemoteParameterDescriptor::GetMaxInt() const
{
    std::lock_guard lock(cacheMutex);
    return AnsweringLocked().GetMaxInt();
}

int64_t RemoteParameterDescriptor::IndexInRangeLocked(const Value& serverValue, size_t listSize) const
{
    // In 64 bits: a peer's range may span more than 32 bits can tell apart.
    const int64_t index = static_cast<int64_t>(serverValue.GetInt()) - stored.GetMinValue().GetInt();
    // Example: with a server minimum of -10 and a list of 5, value -8 gives index 2, while -11 and
    // -5 both give -1.
    return index >= 0 && index < static_cast<int64_t>(listSize) ? index : -1;
}

void RemoteParameterDescriptor::GetValidValues(std::vector<Value>& values) const
{
    // Records how many digests had been read before the unlocked fetch, so that a digest read
    // during the fetch can be detected.
    uint64_t digestsBefore = 0;
    {
        std::lock_guard lock(cacheMutex);
        if (validValuesFilled)
        {
            // The cache is kept in the server's space, so each entry is unmapped into the client's
            // space on the way out.
            values.clear();
            values.reserve(validValues.size());
            for (const Value& value : validValues)
                values.push_back(UnmapLocked(value));
            return;
        }
        digestsBefore = digestCount;
    }

    std::vector<Value> fetched;
    // A failed fetch returns an empty list and caches nothing, so the next call asks the server
    // again.
    if (!transport.GetValidValues(id, fetched))
    {
        values.clear();
        return;
    }
    std::lock_guard lock(cacheMutex);
    // A digest read meanwhile may describe other values: then the answer is not kept.
    if (digestCount == digestsBefore && !validValuesFilled)
    {
        validValues = fetched;
        validValuesFilled = true;
    }
    // The fetched answer is returned even when it is not kept; it is unmapped with whichever
    // remapping is in force now.
    values.clear();
    values.reserve(fetched.size());
    for (const Value& value : fetched)
        values.push_back(UnmapLocked(value));
}

bool RemoteParameterDescriptor::AllowUndo() const
{
    std::lock_guard lock(cacheMutex);
    return AnsweringLocked().AllowUndo();
}

bool RemoteParameterDescriptor::IsValidValue(const Value& value) const
{
    Value mapped;
    {
        std::lock_guard lock(cacheMutex);
        // Mapped into the server's space first, because both validValues and the server work in
        // that space.
        mapped = MapLocked(value);
        if (validValuesFilled)
            return std::find(validValues.begin(), validValues.end(), mapped) != validValues.end();
    }
    // The server is asked only when no list is cached, with the value mapped under the lock and
    // the call made outside it.
    return transport.IsValidValue(id, mapped);
}

ParameterDescriptor::ValueType RemoteParameterDescriptor::GetType() const
{
    std::lock_guard lock(cacheMutex);
    return AnsweringLocked().GetType();
}

bool RemoteParameterDescriptor::CanModulate() const
{
    std::lock_guard lock(cacheMutex);
    return AnsweringLocked().CanModulate();
}

Object* RemoteParameterDescriptor::GetModulationSourceObject(int32_t sourceId) const
{
    {
        std::lock_guard lock(cacheMutex);
        // A held reference answers without a server call.
        if (const auto held = modulationSources.find(sourceId); held != modulationSources.end())
            return held->second.get();
    }

    const int64_t objectId = transport.GetModulationSourceObjectId(id, sourceId);
    boost::intrusive_ptr<Object> object;
    // Id 0 means the server gave no source or the call failed, so no lookup is made for it.
    if (objectId != 0)
        object = transport.FindObject(objectId);
    // A missing object is not cached, so later calls ask the server again.
    if (object == nullptr)
        return nullptr;
    std::lock_guard lock(cacheMutex);
    // Another thread may have asked for the same source meanwhile: the first answer stays, and this
    // one is let go of when the lock is.
    return modulationSources.try_emplace(sourceId, object).first->second.get();
}

ParameterControlTaper* RemoteParameterDescriptor::GetControlTaper() const
{
    std::lock_guard lock(cacheMutex);
    // While a remapping is in force, its target's taper wins over the stored one; the stored taper
    // stays valid after replacement through retired.
    if (remapping != nullptr)
        return remapping->GetTargetDescriptor().GetControlTaper();
    return controlTaper.get();
}

Value RemoteParameterDescriptor::ConvertTextToValue(const std::string& text) const
{
    {
        std::lock_guard lock(cacheMutex);
        // A remapping's text converter works in the client's space, so its answer needs no
        // unmapping.
        if (remapping != nullptr)
            if (const ParameterTextConverter* converter = remapping->GetTextConverter())
                return Value(converter->ConvertTextToValue(text));
    }

    const Value value = transport.ConvertTextToValue(id, text);
    // No value (a failed call) stays none: a remapping would make a number of it.
    if (value.GetKind() == Value::Null)
        return value;
    // The server's value is carried back through whichever remapping is in force when the answer
    // arrives.
    return UnmapValueThroughRemapping(value);
}

std::string RemoteParameterDescriptor::ConvertValueToText(const Value& value) const
{
    Value mapped;
    {
        std::lock_guard lock(cacheMutex);
        if (remapping != nullptr)
            if (const ParameterTextConverter* converter = remapping->GetTextConverter())
                return converter->ConvertValueToText(value.GetInt());

        // A string list value is looked up in the digest's texts by its offset from the server's
        // minimum; a value outside that list falls through to the server.
        mapped = MapLocked(value);
        if (stored.GetType() == StringList)
            if (const int64_t index = IndexInRangeLocked(mapped, stringListTexts.size()); index >= 0)
                return stringListTexts[static_cast<size_t>(index)];
    }
    // The server is asked with the value mapped under the lock, and the call is made outside it.
    return transport.ConvertValueToText(id, mapped);
}

int32_t RemoteParameterDescriptor::GetMaxTextLength() const
{
    std::lock_guard lock(cacheMutex);
    return AnsweringLocked().GetMaxTextLength();
}

std::string RemoteParameterDescriptor::GetUnitText() const
{
    std::lock_guard lock(cacheMutex);
    return AnsweringLocked().GetUnitText();
}

int32_t RemoteParameterDescriptor::GetValueGroup(const Value& value) const
{
    Value mapped;
    {
        std::lock_guard lock(cacheMutex);
        mapped = MapLocked(value);
        // With groups taken from the digest, a value outside the list gets group 0 instead of a
        // server call.
        if (valueGroupsFilled)
        {
            const int64_t index = IndexInRangeLocked(mapped, valueGroups.size());
            return index >= 0 ? valueGroups[static_cast<size_t>(index)] : 0;
        }
    }
    return transport.GetValueGroup(id, mapped);
}

int32_t RemoteParameterDescriptor::GetNumValueGroups() const
{
    std::lock_guard lock(cacheMutex);
    // The groups stay the server's, remapping or not.
    return stored.GetNumValueGroups();
}

const char* RemoteParameterDescriptor::GetValueGroupName(int32_t index) const
{
    std::lock_guard lock(cacheMutex);
    // The group name is copied into keptTexts, so the returned pointer lasts as long as the proxy.
    return KeepLocked(stored.GetValueGroupName(index));
}

Value RemoteParameterDescriptor::ConvertValueToStorage(const Value& value) const
{
    // Storage conversion is left to the server, with no remapping in either direction.
    return transport.ConvertValueToStorage(id, value);
}

Value RemoteParameterDescriptor::ConvertValueFromStorage(const Value& storedValue) const
{
    return transport.ConvertValueFromStorage(id, storedValue);
}

const int32_t* RemoteParameterDescriptor::GetAssociatedDatabaseTypes() const
{
    std::lock_guard lock(cacheMutex);
    // The array ends with the 0 that ReadDigest appends; after a later digest replaces it, the old
    // array lives on in retired.
    return databaseTypes != nullptr ? databaseTypes->data() : nullptr;
}

// Resolves rootObjectId once and keeps a counted reference to the object; the proxy listens for
// the object's deletion so that it can drop the reference.
Object* RemoteParameterDescriptor::GetAssociatedRootObject() const
{
    int64_t objectId = 0;
    {
        std::lock_guard lock(cacheMutex);
        if (rootObject != nullptr)
            return rootObject.get();
        objectId = rootObjectId;
    }
    // Id 0 names no object: no call is spent on it.
    boost::intrusive_ptr<Object> object;
    // Id 0 names no object, so no call is spent on it.
    if (objectId != 0)
        object = transport.FindObject(objectId);
    if (object == nullptr)
        return nullptr;
    {
        std::lock_guard lock(cacheMutex);
        // Another thread may have resolved it meanwhile.
        if (rootObject != nullptr)
            return rootObject.get();
        rootObject = object;
    }
    // Added outside the lock and only by the thread whose object was stored, so the proxy listens
    // to the object once per resolution.
    object->AddListener(const_cast<RemoteParameterDescriptor*>(this));
    return object.get();
}

bool RemoteParameterDescriptor::IsAssociatedLeafObject(Object* object) const
{
    return transport.IsAssociatedLeafObject(id, object);
}

//==============================================================================
void RemoteParameterDescriptor::OnServerMessage(const ZelmProtocolMessage::ServerPublishMessage& message)
{
    if (message.server_message_type_case() !=
        ZelmProtocolMessage::ServerPublishMessage::kParameterDescriptorChanged)
        return;

    // Dropping the held sources makes the next GetModulationSourceObject ask the server again;
    // listeners are told even when the new digest cannot be fetched.
    ReleaseModulationSources();
    ZelmProtocolMessage::GetParameterDescriptorDigestResponse digest;
    if (transport.GetDigest(id, digest) && digest.result() == ZelmProtocolMessage::RESULT_OK)
        ReadDigest(digest);
    NotifyListeners([](ParameterDescriptor::Listener& listener, ParameterDescriptor& descriptor)
                    { listener.DescriptorChanged(&descriptor); });
}

void RemoteParameterDescriptor::ObjectDeleted(Object*)
{
    // Uses the same ordering as ReleaseModulationSources, so the reference drops after the mutex
    // is released; the next GetAssociatedRootObject resolves rootObjectId again.
    boost::intrusive_ptr<Object> held;
    std::lock_guard lock(cacheMutex);
    held.swap(rootObject);
}

Value RemoteParameterDescriptor::MapLocked(const Value& value) const
{
    // The caller holds cacheMutex; without a remapping the value passes through unchanged.
    return remapping != nullptr ? remapping->MapValue(stored, value) : value;
}

Value RemoteParameterDescriptor::UnmapLocked(const Value& value) const
{
    return remapping != nullptr ? remapping->UnmapValue(stored, value) : value;
}

Value RemoteParameterDescriptor::MapValueThroughRemapping(const Value& value) const
{
    std::lock_guard lock(cacheMutex);
    return MapLocked(value);
}

Value RemoteParameterDescriptor::UnmapValueThroughRemapping(const Value& value) const
{
    std::lock_guard lock(cacheMutex);
    return UnmapLocked(value);
}

void RemoteParameterDescriptor::ReadDigest(
    const ZelmProtocolMessage::GetParameterDescriptorDigestResponse& digest)
{
    // What can be made without the lock is made first.
    const ZelmProtocolMessage::ParameterDescriptor& described = digest.value_descriptor();
    std::vector<Value> valid;
    valid.reserve(static_cast<size_t>(digest.valid_value_size()));
    for (const auto& message : digest.valid_value())
    {
        Value value;
        value.FromMessage(message);
        valid.push_back(std::move(value));
    }
    std::shared_ptr<std::vector<int32_t>> types;
    // The type list gets a trailing 0, so it can be handed out as a 0-terminated array; a digest
    // without types leaves the old list in place.
    if (digest.associated_database_type_size() > 0)
    {
        types = std::make_shared<std::vector<int32_t>>(digest.associated_database_type().begin(),
                                                       digest.associated_database_type().end());
        types->push_back(0);
    }
    std::shared_ptr<ParameterControlTaper> taper;
    if (described.has_control_taper())
        taper = PiecewiseLinearParameterControlTaper::CreateFromMessage(described.control_taper());
    // The remapping is looked up by the digest's name before the lock is taken, since the
    // transport call may take locks of its own.
    std::shared_ptr<ParameterDescriptorRemapping> found = transport.FindRemapping(described.name());

    std::lock_guard lock(cacheMutex);
    stored.ReadFromMessage(described);
    // The same text yields the same kept pointer, so name moves only when the name itself changed.
    if (const char* kept = KeepLocked(stored.GetName()); kept != name)
        name = kept;

    // String list texts are taken from the digest only when the stored type is a string list.
    if (stored.GetType() == StringList)
        stringListTexts.assign(digest.string_list_value().begin(), digest.string_list_value().end());
    valueGroupsFilled = digest.value_group_size() > 0;
    if (valueGroupsFilled)
        valueGroups.assign(digest.value_group().begin(), digest.value_group().end());
    // An empty valid-value list leaves the cache unfilled, so GetValidValues and IsValidValue fall
    // back to the server.
    validValuesFilled = !valid.empty();
    validValues = std::move(valid);
    // Counting digests makes a GetValidValues fetch that started before this digest discard its
    // answer.
    ++digestCount;

    // A new type list replaces the old one only if its contents differ, and the old list is
    // retired rather than freed.
    if (types != nullptr && (databaseTypes == nullptr || *types != *databaseTypes))
    {
        RetireLocked(std::move(databaseTypes));
        databaseTypes = std::move(types);
    }
    rootObjectId = digest.associated_root_object_id();
    // The remappings are compared by pointer, so the same installed remapping keeps its place and
    // nothing is retired.
    if (found != remapping)
    {
        RetireLocked(std::move(remapping));
        remapping = std::move(found);
    }
    // An unchanged taper is kept, so that re-reading the same digest costs no memory.
    if (taper != nullptr && TaperBytes(taper.get()) != TaperBytes(controlTaper.get()))
    {
        RetireLocked(std::move(controlTaper));
        controlTaper = std::move(taper);
    }
    // Set last, once every cached field of the digest is in place.
    digestRead.store(true);
}

} // namespace Corvane
