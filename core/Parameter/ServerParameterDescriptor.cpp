/*
 * Gives each server descriptor an id from a process-wide map when it is built and erases that id
 * when it is destroyed. An atomic pointer tracks whether the map still exists, so descriptors
 * destroyed after it at exit skip the erase. NotifyListeners passes change callbacks on to engine
 * publishers for context-dependent descriptors. WriteParameterDescriptorDigest fills a digest
 * message by querying the descriptor. The map is created by the first GetInstance call, and its
 * constructor publishes it in the atomic pointer.
 */
#include "Parameter/ServerParameterDescriptor.h"

#include "API/Message/ParameterDescriptorMessages.pb.h"
#include "Object/Object.h"
#include "Parameter/DescriptorPublishers.h"

#include <atomic>

namespace Corvane
{

namespace
{

// Cleared when the map goes at exit, so that descriptors destroyed after it skip unregistering.
std::atomic<ParameterDescriptorMap*> liveMap{nullptr};

} // namespace

ServerParameterDescriptor::ServerParameterDescriptor(const char* descriptorName)
    : ParameterDescriptor(descriptorName)
{
    // When the map is already gone at exit, GetInstance gives null and id keeps its initial value.
    if (ParameterDescriptorMap* map = ParameterDescriptorMap::GetInstance())
        id = map->Register(this);
}

ServerParameterDescriptor::~ServerParameterDescriptor()
{
    // The pointer is read directly: after the map's destructor it is null and the erase is
    // skipped.
    if (ParameterDescriptorMap* map = liveMap.load())
        map->Erase(id);
}

void ServerParameterDescriptor::NotifyListeners(const ListenerCallback& callback)
{
    NotifyCallbacks(callback);
    // The descriptor's own callbacks always run first; publishers are added only for
    // context-dependent descriptors.
    if (!contextDependent)
        return;

    // With no publisher registry, only the descriptor's own listeners are told.
    if (DescriptorPublishers* publishers = DescriptorPublishers::GetInstance())
        publishers->ForEachPublisher([&](Listener& publisher) { callback(publisher, *this); });
}

void WriteParameterDescriptorDigest(const ParameterDescriptor& descriptor,
                                    ZelmProtocolMessage::GetParameterDescriptorDigestResponse& digest)
{
    descriptor.WriteToMessage(*digest.mutable_value_descriptor());

    if (descriptor.GetType() == ParameterDescriptor::StringList)
    {
        // The group count is read once; with 0 groups no value_group entries are written,
        // otherwise they stay parallel to the texts.
        const int32_t groups = descriptor.GetNumValueGroups();
        // The maximum is read again on every pass, as the list may be asked while it changes.
        for (int64_t i = descriptor.GetMinInt(); i <= descriptor.GetMaxInt(); ++i)
        {
            // The 64-bit counter cannot overflow when the maximum is INT32_MAX; a list with
            // minimum 0 and maximum 2 writes three texts.
            const Value value(static_cast<int32_t>(i));
            digest.add_string_list_value(descriptor.ConvertValueToText(value));
            if (groups != 0)
                digest.add_value_group(descriptor.GetValueGroup(value));
            // Only valid indices are written, so valid_value can be shorter than the text list.
            if (descriptor.IsValidValue(value))
                digest.add_valid_value()->set_int_value(static_cast<int32_t>(i));
        }
    }

    if (const int32_t* types = descriptor.GetAssociatedDatabaseTypes())
        for (; *types != 0; ++types)
            digest.add_associated_database_type(*types);

    if (Object* root = descriptor.GetAssociatedRootObject())
        digest.set_associated_root_object_id(root->GetID());
}

//==============================================================================
ParameterDescriptorMap::ParameterDescriptorMap()
{
    liveMap.store(this);
}

ParameterDescriptorMap::~ParameterDescriptorMap()
{
    ParameterDescriptorMap* self = this;
    // The pointer is cleared only if it still names this map.
    liveMap.compare_exchange_strong(self, nullptr);
}

ParameterDescriptorMap* ParameterDescriptorMap::GetInstance()
{
    // The function-local static is constructed on the first call, and its constructor stores it in
    // liveMap; after its destruction at exit the load returns null.
    static ParameterDescriptorMap instance;
    return liveMap.load();
}

} // namespace Corvane
