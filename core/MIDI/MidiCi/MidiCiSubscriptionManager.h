#pragma once

#include "Engine/Timers/SharedThreadTimer.h"
#include "MIDI/MidiCi/PropertyExchange.h"
#include "Object/Object.h"
#include "Object/Product/ProductBase.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace Corvane
{
class EngineContext;
}

namespace Corvane::Midi::MidiCi
{

using SubscriptionUpdate = PropertyExchangeSubscriptionUpdate;

/** Which subscription message a record is: kind 1 partial, 2 notify, 3 end; the path of a partial. */
struct SubscriptionMessageInfo
{
    enum Kind : int32_t
    {
        partial = 1,
        notify = 2,
        end = 3
    };

    std::string subscribeId;
    int32_t kind = partial;
    std::string path;
};

//==============================================================================
/** Tells subscribed MIDI-CI devices about changes of the objects the product watches for them.

    Changes become Subscription messages that wait in a queue; the shared timer delivers the queue
    every 100 ms through the send callback, so a newer partial for the same subscription and path (or
    a newer notify) replaces the queued one. Messages for a subscription that is not entered are
    dropped.

    The recursive queue mutex guards the subscriptions, the value cache and the queue: the product's
    subscription handler on the MIDI input thread, the listener callbacks on the editing threads and
    the timer thread never change them at the same time. The product is asked for updates without the
    mutex held. Watched objects must be gone, or no longer watched, before the manager goes.
*/
class MIDI_CI_SubscriptionDeviceManager : public Object::Listener, public SharedThreadTimer
{
public:
    using SendCallback = std::function<void(const PropertyExchangeRecord&, const SubscriptionMessageInfo&)>;

    static constexpr int32_t batchMilliseconds = 100;

    explicit MIDI_CI_SubscriptionDeviceManager(EngineContext* context);

    /** Stops the timer, ends every subscription and delivers what is queued. */
    ~MIDI_CI_SubscriptionDeviceManager() override;

    /** Watches the object at "|Current Performance", when the object directory has one. */
    void AddSubscribableResource();

    /** Enters the subscription, replacing one of the same id. */
    void AddSubscription(const std::string& subscribeId, int32_t subscriberMuid, bool childChanges);
    void RemoveSubscription(const std::string& subscribeId);
    bool HasSubscription(const std::string& subscribeId);

    void SetCachedValueText(const std::string& path, const std::string& text);
    void RemoveCachedValueText(const std::string& path);
    std::string GetCachedValueText(const std::string& path);

    /** Mode 0 starts watching the object (and the timer), caching its value text; mode 1 stops, and
        stops the timer when nothing is cached any more; other modes do nothing.
    */
    void WatchObject(Object* object, int32_t mode);

    void SendPartial(const std::string& subscribeId, const std::string& propertyPath,
                     const std::string& valueText);
    void SendNotify(const std::string& subscribeId);
    void SendEnd(const std::string& subscribeId);

    /** Queues the message; a queued partial of the same subscription and path, or a queued notify of
        the same subscription, is replaced.
    */
    void QueueMessage(const PropertyExchangeRecord& record, const SubscriptionMessageInfo& info);

    /** Delivers the queue in order through the send callback, then empties it. */
    void TimerCallback() override;

    void SetSendCallback(SendCallback callback);

    // Object::Listener
    void ObjectValueChanged(Object* object, ChangeMode changeMode) override;
    void ObjectDatabaseIdChanged(Object* object, bool changedDuringWrite) override;
    void ObjectChildChanged(Object* object, int32_t index, Object* replacedChild) override;
    void ObjectChildAdded(Object* object, int32_t firstIndex, int32_t count) override;

private:
    struct Subscription
    {
        int32_t muid = 0;
        bool childChanges = false;
    };

    struct QueuedMessage
    {
        PropertyExchangeRecord record;
        SubscriptionMessageInfo info;
    };

    void OnSubscribedValueChanged(Object* object);
    void OnSubscribedChildrenChanged();

    /** Builds and queues one message; nothing for a subscription that is not entered. */
    void Send(const std::string& subscribeId, int32_t kind, const std::string& path, const std::string& body);
    void Deliver();

    EngineContext* context;
    Object* subscribedObject = nullptr;
    std::recursive_mutex queueMutex;
    std::unordered_map<std::string, Subscription> subscriptions;
    std::unordered_map<std::string, std::string> valueCache;
    std::vector<QueuedMessage> queue;
    SendCallback sendCallback;
    bool timerRunning = false;
};

} // namespace Corvane::Midi::MidiCi
