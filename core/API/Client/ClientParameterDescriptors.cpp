// The client's descriptor cache and its remapping sets.
#include "API/Client/Client.h"
#include "API/Client/ClientLink.h"
#include "API/Message/ParameterDescriptorMessages.zmqrpc.h"
#include "Parameter/Conversion/ParameterDescriptorRemappingSet.h"

#include <algorithm>
#include <exception>

namespace Corvane
{

std::shared_ptr<RemoteParameterDescriptor> Client::GetRemoteParameterDescriptor(int64_t descriptorId)
{
    {
        // The cache holds weak references, so a hit counts only while some holder still keeps the
        // descriptor alive.
        std::lock_guard lock(descriptorMutex);
        const auto found = descriptorsById.find(descriptorId);
        if (found != descriptorsById.end())
            if (auto alive = found->second.lock())
                return alive;
    }
    // Built without the lock, since it asks the server; a descriptor built meanwhile by another
    // thread is replaced in the cache by this one.
    auto made = MakeRemoteParameterDescriptor(descriptorId, nullptr);
    std::lock_guard lock(descriptorMutex);
    // Stored as a weak reference; the returned pointer is what keeps it alive.
    descriptorsById[descriptorId] = made;
    return made;
}

void Client::PrefetchParameterDescriptors(
    const std::vector<int64_t>& descriptorIds,
    std::vector<std::shared_ptr<RemoteParameterDescriptor>>& descriptors)
{
    ZelmProtocolMessage::GetParameterDescriptorMultipleDigestsRequest request;
    {
        std::lock_guard lock(descriptorMutex);
        for (const int64_t descriptorId : descriptorIds)
        {
            const auto& asked = request.value_descriptor_id();
            // Ids already in the cache, even with an expired entry, are not asked for;
            // GetRemoteParameterDescriptor fetches those one at a time later. Duplicate ids are
            // asked for only once.
            if (descriptorsById.count(descriptorId) == 0 &&
                std::find(asked.begin(), asked.end(), descriptorId) == asked.end())
                request.add_value_descriptor_id(descriptorId);
        }
    }
    if (request.value_descriptor_id_size() == 0)
        return;

    const auto answer =
        link->Call(&ZelmProtocolMessage::ParameterDescriptorService_Stub::GetMultipleDigests, request);
    if (!answer)
        return;

    // The peer may answer more digests than were asked for: those have no id to go with.
    const int count = std::min(answer->digest_size(), request.value_descriptor_id_size());
    for (int i = 0; i < count; ++i)
    {
        const auto& digest = answer->digest(i);
        // A digest that failed leaves its id out of the cache, to be fetched singly later.
        if (digest.result() != ZelmProtocolMessage::RESULT_OK)
            continue;
        // Digests are matched to ids by position in the request.
        const int64_t descriptorId = request.value_descriptor_id(i);
        auto made = MakeRemoteParameterDescriptor(descriptorId, &digest);
        // Held in the caller's vector so that the weak cache entry outlives this loop.
        descriptors.push_back(made);
        // Taken per entry, so the descriptor is built without the lock.
        std::lock_guard lock(descriptorMutex);
        descriptorsById[descriptorId] = made;
    }
}

std::shared_ptr<RemoteParameterDescriptor>
Client::MakeRemoteParameterDescriptor(int64_t descriptorId,
                                      const ZelmProtocolMessage::GetParameterDescriptorDigestResponse* digest)
{
    // Its transport lives with the link, which it holds until it goes.
    return std::shared_ptr<RemoteParameterDescriptor>(
        new RemoteParameterDescriptor(link->GetDescriptorTransport(), descriptorId, digest),
        [held = link](RemoteParameterDescriptor* descriptor) { held->DeleteDescriptor(descriptor); });
}

void Client::ForgetRemoteParameterDescriptor(int64_t descriptorId)
{
    std::lock_guard lock(descriptorMutex);
    const auto found = descriptorsById.find(descriptorId);
    // A descriptor that replaced the going one in the cache stays there.
    if (found != descriptorsById.end() && found->second.expired())
        descriptorsById.erase(found);
}

//==============================================================================
void Client::AddParameterDescriptorRemappings(const std::shared_ptr<ParameterDescriptorRemappingSet>& set)
{
    // The same set is never added twice. Nothing here takes a lock on remappingSets.
    if (std::find(remappingSets.begin(), remappingSets.end(), set) == remappingSets.end())
        remappingSets.push_back(set);
}

void Client::RemoveParameterDescriptorRemappings(const std::shared_ptr<ParameterDescriptorRemappingSet>& set)
{
    // Only the first match is removed; since adding refuses duplicates, that is the only one.
    const auto found = std::find(remappingSets.begin(), remappingSets.end(), set);
    if (found != remappingSets.end())
        remappingSets.erase(found);
}

std::shared_ptr<ParameterDescriptorRemapping>
Client::FindParameterDescriptorRemapping(const std::string& descriptorName)
{
    // Sets are searched in the order they were added, and the first one with a match wins. Null
    // sets are skipped, and an empty pointer means no set matched.
    for (const auto& set : remappingSets)
        if (set != nullptr)
            if (auto remapping = set->FindRemapping(descriptorName))
                return remapping;
    return {};
}

} // namespace Corvane
