#pragma once

#include "Bank/Mixer/AudioBus.h"
#include "Object/DynamicSizeObjectGroup.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace Corvane
{

class EngineContext;
class InsertEffectPerformance;

/** The channels of a performance for the engine's ports of one kind: channel i belongs to port i
    and is named after it. The list is filled once, by CreateChannels while the performance is
    built, and locked afterwards: no edit adds, deletes or moves a channel.

    Channel is AudioInputChannel or AudioOutputChannel; PortList is the engine's Mixer::AudioBusList
    of that kind.
*/
template <typename Channel, typename PortList> class AudioBusChannelList : public DynamicSizeObjectGroupBase
{
public:
    /** performance: what the channels' effects count against (may be null). */
    AudioBusChannelList(const char* name, EngineContext* engineContext, InsertEffectPerformance* performance)
        : DynamicSizeObjectGroupBase(name)
        , context(engineContext)
        , effectPerformance(performance)
    {
    }

    ~AudioBusChannelList() override
    {
        locked = false;
        DeleteChild(0, GetNumChildren(), directChangeMode);
    }

    /** One channel per port (none without ports), then the list locks. */
    void CreateChannels(const PortList* portList)
    {
        ports = portList;
        locked = false;
        if (ports != nullptr)
            CreateChild(-1, ports->GetNumPorts(), directChangeMode);
        locked = true;
    }

    /** The channel of the port whose name (or alias) the text is, ignoring case; null for none. */
    Channel* FindChannelByPortName(const std::string& text)
    {
        return ports != nullptr ? GetChannel(AudioBus::FindPortByName(*ports, text)) : nullptr;
    }

    Channel* GetChannel(int32_t index) { return dynamic_cast<Channel*>(GetChild(index)); }

    /** Calls the function with every channel in port order; allocates nothing, so the engine
        thread may use it.
    */
    template <typename Function> void ForEachChannel(Function&& function)
    {
        for (int32_t index = 0; index < GetNumChildren(); ++index)
            if (Channel* channel = GetChannel(index))
                function(*channel);
    }

    /** One stored channel per channel, in port order. */
    template <typename Messages> void WriteToMessages(Messages& messages)
    {
        ForEachChannel([&messages](Channel& channel) { channel.WriteToMessage(*messages.Add()); });
    }

    /** Every channel back to its defaults, then each stored channel into the port of its name; one
        that names no port is dropped.
    */
    template <typename Messages> void ReadFromMessages(const Messages& messages)
    {
        ForEachChannel([](Channel& channel) { channel.ResetToDefaults(); });
        for (const auto& stored : messages)
            if (Channel* channel = FindChannelByPortName(stored.target_port_name()))
                channel->ReadFromMessage(stored);
    }

    bool IsLocked() const { return locked; }

    //==============================================================================
    bool HasDynamicChildren() override { return !locked; }

    int32_t ClampCreateCount(int32_t requestedCount) override
    {
        if (locked || ports == nullptr)
            return 0;
        return std::clamp(requestedCount, 0, std::max(0, ports->GetNumPorts() - GetNumChildren()));
    }

    ServerObject* CreateNewChild(int32_t index) override
    {
        auto* port = ports->GetPort(index);
        if constexpr (std::is_constructible_v<Channel, EngineContext*, decltype(*port),
                                              InsertEffectPerformance*>)
            return new Channel(context, *port, effectPerformance);
        else
            return new Channel(context, *port);
    }

    bool DeleteChild(int32_t index, int32_t count, ChangeMode changeMode) override
    {
        return !locked && DynamicSizeObjectGroupBase::DeleteChild(index, count, changeMode);
    }

    void RearrangeChild(const std::vector<int32_t>& newPositions, ChangeMode changeMode) override
    {
        if (!locked)
            DynamicSizeObjectGroupBase::RearrangeChild(newPositions, changeMode);
    }

    const char* GetChildStorageTypeName() override
    {
        return Channel::StoredMessage::descriptor()->name().c_str();
    }

    // Channels keep their ports' names, not positions.
    void ChildrenAdded(int32_t, int32_t) override {}
    void ChildrenRemoved(int32_t, int32_t) override {}
    void ChildrenRearranged(const std::vector<int32_t>&) override {}

private:
    EngineContext* context;
    InsertEffectPerformance* effectPerformance;
    const PortList* ports = nullptr;
    bool locked = false;
};

} // namespace Corvane
