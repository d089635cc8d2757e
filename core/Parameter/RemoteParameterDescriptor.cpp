#include "Parameter/RemoteParameterDescriptor.h"

#include "API/Message/ParameterDescriptorMessages.pb.h"
#include "API/Message/ServerMessages.pb.h"
#include "Parameter/ParameterDescriptorRemapping.h"
#include "Parameter/PiecewiseLinearParameterControlTaper.h"

namespace Corvane
{

RemoteParameterDescriptor::RemoteParameterDescriptor(
    Transport& descriptorTransport, int64_t descriptorId,
    const ZelmProtocolMessage::GetParameterDescriptorDigestResponse* digest)
    : transport(descriptorTransport)
{
    id = descriptorId;
    name = stored.GetName();
    transport.RegisterDescriptor(id, this);

    if (digest != nullptr)
    {
        ReadDigest(*digest);
        return;
    }
    ZelmProtocolMessage::GetParameterDescriptorDigestResponse fetched;
    if (transport.GetDigest(id, fetched) && fetched.result() == ZelmProtocolMessage::RESULT_OK)
        ReadDigest(fetched);
}

RemoteParameterDescriptor::~RemoteParameterDescriptor()
{
    transport.ForgetDescriptor(id, this);

    controlTaper.reset();
    remapping.reset();

    ReleaseModulationSources();

    // A root object that outlives the proxy must not call it any more.
    if (Object* root = rootObject)
    {
        rootObject = nullptr;
        root->RemoveListener(this);
        root->Release();
    }

    databaseTypes.reset();
    validValues.clear();
    valueGroups.clear();
    stringListTexts.clear();
}

const ParameterDescriptor& RemoteParameterDescriptor::Answering() const
{
    if (remapping != nullptr)
        return remapping->GetTargetDescriptor();
    return stored;
}

void RemoteParameterDescriptor::ReleaseModulationSources() const
{
    std::map<int32_t, Object*> held;
    held.swap(modulationSources);
    for (const auto& [sourceId, object] : held)
        if (object != nullptr)
            object->Release();
}

//==============================================================================
Value RemoteParameterDescriptor::GetMinValue() const
{
    // Under a remapping only the integer range counts, whatever the target's bound kinds.
    return remapping != nullptr ? Value(GetMinInt()) : stored.GetMinValue();
}

Value RemoteParameterDescriptor::GetMaxValue() const
{
    return remapping != nullptr ? Value(GetMaxInt()) : stored.GetMaxValue();
}

int32_t RemoteParameterDescriptor::GetMinInt() const
{
    return Answering().GetMinInt();
}

int32_t RemoteParameterDescriptor::GetMaxInt() const
{
    return Answering().GetMaxInt();
}

void RemoteParameterDescriptor::GetValidValues(std::vector<Value>& values) const
{
    if (validValuesFilled)
    {
        values = validValues;
        return;
    }
    transport.GetValidValues(id, values);
}

bool RemoteParameterDescriptor::AllowUndo() const
{
    return Answering().AllowUndo();
}

bool RemoteParameterDescriptor::IsValidValue(const Value& value) const
{
    return transport.IsValidValue(id, MapValueThroughRemapping(value));
}

ParameterDescriptor::ValueType RemoteParameterDescriptor::GetType() const
{
    return Answering().GetType();
}

bool RemoteParameterDescriptor::CanModulate() const
{
    return Answering().CanModulate();
}

Object* RemoteParameterDescriptor::GetModulationSourceObject(int32_t sourceId) const
{
    if (const auto held = modulationSources.find(sourceId); held != modulationSources.end())
        return held->second;

    const int64_t objectId = transport.GetModulationSourceObjectId(id, sourceId);
    Object* object = objectId != 0 ? transport.FindObject(objectId) : nullptr;
    if (object == nullptr)
        return nullptr;
    object->Retain();
    modulationSources[sourceId] = object;
    return object;
}

ParameterControlTaper* RemoteParameterDescriptor::GetControlTaper() const
{
    if (remapping != nullptr)
        return remapping->GetTargetDescriptor().GetControlTaper();
    return controlTaper.get();
}

Value RemoteParameterDescriptor::ConvertTextToValue(const std::string& text) const
{
    const Value value = transport.ConvertTextToValue(id, text);
    return remapping != nullptr ? remapping->UnmapValue(stored, value) : value;
}

std::string RemoteParameterDescriptor::ConvertValueToText(const Value& value) const
{
    return transport.ConvertValueToText(id, MapValueThroughRemapping(value));
}

int32_t RemoteParameterDescriptor::GetMaxTextLength() const
{
    return Answering().GetMaxTextLength();
}

std::string RemoteParameterDescriptor::GetUnitText() const
{
    return Answering().GetUnitText();
}

int32_t RemoteParameterDescriptor::GetValueGroup(const Value& value) const
{
    return transport.GetValueGroup(id, MapValueThroughRemapping(value));
}

int32_t RemoteParameterDescriptor::GetNumValueGroups() const
{
    // The groups stay the server's, remapping or not.
    return stored.GetNumValueGroups();
}

const char* RemoteParameterDescriptor::GetValueGroupName(int32_t index) const
{
    return stored.GetValueGroupName(index);
}

Value RemoteParameterDescriptor::ConvertValueToStorage(const Value& value) const
{
    return transport.ConvertValueToStorage(id, value);
}

Value RemoteParameterDescriptor::ConvertValueFromStorage(const Value& storedValue) const
{
    return transport.ConvertValueFromStorage(id, storedValue);
}

const int32_t* RemoteParameterDescriptor::GetAssociatedDatabaseTypes() const
{
    return databaseTypes != nullptr ? databaseTypes->data() : nullptr;
}

Object* RemoteParameterDescriptor::GetAssociatedRootObject() const
{
    if (rootObject != nullptr)
        return rootObject;
    Object* object = transport.FindObject(rootObjectId);
    if (object == nullptr)
        return nullptr;
    object->Retain();
    rootObject = object;
    object->AddListener(const_cast<RemoteParameterDescriptor*>(this));
    return object;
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

    ReleaseModulationSources();
    ZelmProtocolMessage::GetParameterDescriptorDigestResponse digest;
    if (transport.GetDigest(id, digest) && digest.result() == ZelmProtocolMessage::RESULT_OK)
        ReadDigest(digest);
    NotifyListeners([](ParameterDescriptor::Listener& listener, ParameterDescriptor& descriptor)
                    { listener.DescriptorChanged(&descriptor); });
}

void RemoteParameterDescriptor::ObjectDeleted(Object*)
{
    Object* held = rootObject;
    rootObject = nullptr;
    if (held != nullptr)
        held->Release();
}

Value RemoteParameterDescriptor::MapValueThroughRemapping(const Value& value) const
{
    return remapping != nullptr ? remapping->MapValue(stored, value) : value;
}

Value RemoteParameterDescriptor::UnmapValueThroughRemapping(const Value& value) const
{
    return remapping != nullptr ? remapping->UnmapValue(stored, value) : value;
}

void RemoteParameterDescriptor::ReadDigest(
    const ZelmProtocolMessage::GetParameterDescriptorDigestResponse& digest)
{
    stored.ReadFromMessage(digest.value_descriptor());
    name = stored.GetName();

    if (stored.GetType() == StringList)
    {
        stringListTexts.assign(digest.string_list_value().begin(), digest.string_list_value().end());
        stringListFilled = true;
    }
    valueGroupsFilled = digest.value_group_size() > 0;
    valueGroups.assign(digest.value_group().begin(), digest.value_group().end());
    validValuesFilled = digest.valid_value_size() > 0;
    validValues.clear();
    for (const auto& valid : digest.valid_value())
    {
        Value value;
        value.FromMessage(valid);
        validValues.push_back(std::move(value));
    }
    if (digest.associated_database_type_size() > 0)
    {
        auto types = std::make_unique<std::vector<int32_t>>(digest.associated_database_type().begin(),
                                                            digest.associated_database_type().end());
        types->push_back(0);
        databaseTypes = std::move(types);
    }
    rootObjectId = digest.associated_root_object_id();
    remapping = transport.FindRemapping(stored.GetName());
    if (digest.value_descriptor().has_control_taper())
        controlTaper = PiecewiseLinearParameterControlTaper::CreateFromMessage(
            digest.value_descriptor().control_taper());
    digestRead = true;
}

} // namespace Corvane
