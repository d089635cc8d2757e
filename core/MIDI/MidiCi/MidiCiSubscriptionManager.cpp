/*
 * Keeps the Property Exchange subscriptions, each keyed by subscribe ID with its subscriber MUID,
 * and turns object changes into subscription messages that wait in a queue until a timer or the
 * destructor delivers them. Listener callbacks for value changes go through the product, which
 * names the subscriptions to update. The value cache suppresses repeats, and the queue keeps only
 * the latest partial or notify per subscription and path. The subscription table, the cache, the
 * queue and the send callback are all guarded by queueMutex. WatchObject starts the batching timer
 * and stops it once nothing is cached.
 */
#include "MIDI/MidiCi/MidiCiSubscriptionManager.h"

#include "Engine/EngineContext.h"
#include "MIDI/Message/MidiCiMessage.h"
#include "Object/ObjectDirectory.h"
#include "Object/Product/MidiCiDeviceSource.h"
#include "Parameter/Value.h"

#include <algorithm>

namespace Corvane::Midi::MidiCi
{

namespace
{

// Any kind other than partial or notify is sent as "end".
const char* CommandOf(int32_t kind)
{
    switch (kind)
    {
    case SubscriptionMessageInfo::partial:
        return "partial";
    case SubscriptionMessageInfo::notify:
        return "notify";
    default:
        return "end";
    }
}

/** The text a watched value is compared by; nothing for kinds whose changes are not followed. */
bool CachedTextOf(const Value& value, Object& object, std::string& text)
{
    switch (value.GetKind())
    {
    case Value::Int32:
        text = "\"" + object.GetValueAsString(false) + "\"";
        return true;
    case Value::InlineText:
    case Value::HeapText:
        text = value.GetText();
        return true;
    case Value::Uuid:
        text = value.GetUuid().toString();
        return true;
    default:
        return false;
    }
}

} // namespace

MIDI_CI_SubscriptionDeviceManager::MIDI_CI_SubscriptionDeviceManager(EngineContext* engineContext)
    : context(engineContext)
{
}

MIDI_CI_SubscriptionDeviceManager::~MIDI_CI_SubscriptionDeviceManager()
{
    // The timer is stopped with a wait, as opposed to the non-waiting stop in WatchObject, so the
    // ends below are delivered here rather than by the timer.
    StopTimer(context, true);
    std::lock_guard lock(queueMutex);
    std::vector<std::string> ids;
    for (const auto& entry : subscriptions)
        ids.push_back(entry.first);
    // Every remaining subscription gets an end message, and the whole queue is flushed before the
    // table is cleared.
    for (const std::string& id : ids)
        SendEnd(id);
    Deliver();
    subscriptions.clear();
    subscribedObject = nullptr;
}

void MIDI_CI_SubscriptionDeviceManager::AddSubscribableResource()
{
    ObjectDirectory* directory = context != nullptr ? context->GetObjectDirectory() : nullptr;
    if (directory == nullptr)
        return;
    // Held without a reference: the performance pool outlives the manager.
    subscribedObject = directory->FindObjectByPath("|Current Performance").get();
    if (subscribedObject != nullptr)
        subscribedObject->AddListener(this);
}

void MIDI_CI_SubscriptionDeviceManager::AddSubscription(const std::string& subscribeId,
                                                        int32_t subscriberMuid, bool childChanges)
{
    std::lock_guard lock(queueMutex);
    // A repeated subscribe ID overwrites the earlier subscriber and its child-change flag.
    subscriptions[subscribeId] = {subscriberMuid, childChanges};
}

void MIDI_CI_SubscriptionDeviceManager::RemoveSubscription(const std::string& subscribeId)
{
    std::lock_guard lock(queueMutex);
    subscriptions.erase(subscribeId);
}

bool MIDI_CI_SubscriptionDeviceManager::HasSubscription(const std::string& subscribeId)
{
    std::lock_guard lock(queueMutex);
    return subscriptions.count(subscribeId) != 0;
}

void MIDI_CI_SubscriptionDeviceManager::SetCachedValueText(const std::string& path, const std::string& text)
{
    std::lock_guard lock(queueMutex);
    valueCache[path] = text;
}

void MIDI_CI_SubscriptionDeviceManager::RemoveCachedValueText(const std::string& path)
{
    std::lock_guard lock(queueMutex);
    valueCache.erase(path);
}

std::string MIDI_CI_SubscriptionDeviceManager::GetCachedValueText(const std::string& path)
{
    std::lock_guard lock(queueMutex);
    const auto found = valueCache.find(path);
    return found != valueCache.end() ? found->second : std::string();
}

void MIDI_CI_SubscriptionDeviceManager::WatchObject(Object* object, int32_t mode)
{
    // Mode 0 starts watching and mode 1 stops; any other mode, or a null object, does nothing.
    if (object == nullptr || (mode != 0 && mode != 1))
        return;
    const std::string path = object->GetFullPath();
    if (mode == 0)
    {
        object->AddListener(this);
        StartTimerIfStopped(context, batchMilliseconds);
        std::string text;
        // The current value is cached at once, so the first change is compared against it.
        if (CachedTextOf(object->GetValue(), *object, text))
            SetCachedValueText(path, text);
        return;
    }
    object->RemoveListener(this);
    bool cacheEmpty = false;
    {
        std::lock_guard lock(queueMutex);
        valueCache.erase(path);
        cacheEmpty = valueCache.empty();
    }
    // Not waiting: a running delivery takes the queue mutex, which a caller may hold.
    if (cacheEmpty)
        StopTimer(context, false);
}

void MIDI_CI_SubscriptionDeviceManager::SendPartial(const std::string& subscribeId,
                                                    const std::string& propertyPath,
                                                    const std::string& valueText)
{
    // The body maps the property path to the value; for example, path "volume" with value text "5"
    // in quotes gives {"/volume":"5"}.
    Send(subscribeId, SubscriptionMessageInfo::partial, propertyPath,
         "{\"/" + propertyPath + "\":" + valueText + "}");
}

void MIDI_CI_SubscriptionDeviceManager::SendNotify(const std::string& subscribeId)
{
    Send(subscribeId, SubscriptionMessageInfo::notify, {}, {});
}

void MIDI_CI_SubscriptionDeviceManager::SendEnd(const std::string& subscribeId)
{
    Send(subscribeId, SubscriptionMessageInfo::end, {}, {});
}

void MIDI_CI_SubscriptionDeviceManager::Send(const std::string& subscribeId, int32_t kind,
                                             const std::string& path, const std::string& body)
{
    std::lock_guard lock(queueMutex);
    const auto found = subscriptions.find(subscribeId);
    // An update for a subscription nobody entered has no subscriber to go to.
    if (found == subscriptions.end())
        return;
    MidiCiDeviceSource* device = context != nullptr ? context->GetMidiCiDeviceSource() : nullptr;
    // Without a device source the message goes out with MUID 0 as its source.
    const int32_t ownMuid = device != nullptr ? static_cast<int32_t>(device->GetOwnMuid()) : 0;

    PropertyExchangeRecord record;
    Corvane::MidiCi::InitMessageHeader(record, SubId2::subscription, ownMuid, found->second.muid);
    record.SetHeader(std::string("{\"command\":\"") + CommandOf(kind) + "\",\"subscribeId\":\"" +
                     subscribeId + "\"}");
    SetChunkNumbers(record, 1, 1);
    record.SetBody(body);
    QueueMessage(record,
                 {subscribeId, kind, kind == SubscriptionMessageInfo::partial ? path : std::string()});
}

void MIDI_CI_SubscriptionDeviceManager::QueueMessage(const PropertyExchangeRecord& record,
                                                     const SubscriptionMessageInfo& info)
{
    std::lock_guard lock(queueMutex);
    // A newer partial or notify replaces a queued one with the same subscribe ID, kind and path,
    // and moves to the back of the queue; end messages are never merged.
    if (info.kind == SubscriptionMessageInfo::partial || info.kind == SubscriptionMessageInfo::notify)
    {
        const auto same = std::find_if(queue.begin(), queue.end(),
                                       [&info](const QueuedMessage& queued)
                                       {
                                           return queued.info.subscribeId == info.subscribeId &&
                                                  queued.info.kind == info.kind &&
                                                  queued.info.path == info.path;
                                       });
        if (same != queue.end())
            queue.erase(same);
    }
    queue.push_back({record, info});
}

void MIDI_CI_SubscriptionDeviceManager::TimerCallback()
{
    Deliver();
}

void MIDI_CI_SubscriptionDeviceManager::Deliver()
{
    std::lock_guard lock(queueMutex);
    // Without a send callback, the queued messages are dropped, because the queue is cleared
    // either way.
    if (sendCallback)
        for (const QueuedMessage& message : queue)
            sendCallback(message.record, SubscriptionMessageInfo(message.info));
    queue.clear();
}

void MIDI_CI_SubscriptionDeviceManager::SetSendCallback(SendCallback callback)
{
    std::lock_guard lock(queueMutex);
    sendCallback = std::move(callback);
}

void MIDI_CI_SubscriptionDeviceManager::ObjectValueChanged(Object* object, ChangeMode)
{
    OnSubscribedValueChanged(object);
}

void MIDI_CI_SubscriptionDeviceManager::ObjectDatabaseIdChanged(Object* object, bool)
{
    OnSubscribedValueChanged(object);
}

void MIDI_CI_SubscriptionDeviceManager::ObjectChildChanged(Object*, int32_t, Object*)
{
    OnSubscribedChildrenChanged();
}

void MIDI_CI_SubscriptionDeviceManager::ObjectChildAdded(Object*, int32_t, int32_t)
{
    OnSubscribedChildrenChanged();
}

void MIDI_CI_SubscriptionDeviceManager::OnSubscribedChildrenChanged()
{
    // The IDs are collected under the lock; the notifies and product calls then run after the lock
    // is released.
    std::vector<std::string> ids;
    {
        std::lock_guard lock(queueMutex);
        for (const auto& [id, subscription] : subscriptions)
            if (subscription.childChanges)
                ids.push_back(id);
    }
    ProductBase* product = ProductBase::GetCurrentProduct();
    for (const std::string& id : ids)
    {
        SendNotify(id);
        if (product != nullptr)
            product->NotifySubscriptionChildrenChanged(context, id);
    }
}

void MIDI_CI_SubscriptionDeviceManager::OnSubscribedValueChanged(Object* object)
{
    ProductBase* product = ProductBase::GetCurrentProduct();
    std::vector<SubscriptionUpdate> updates;
    // Nothing happens unless the product reports updates for this object.
    if (object == nullptr || product == nullptr ||
        !product->CollectSubscriptionUpdates(context, object, updates))
        return;
    const std::string path = object->GetFullPath();
    std::lock_guard lock(queueMutex);
    for (const SubscriptionUpdate& update : updates)
    {
        // A notify-only update is sent without looking at the cache.
        if (update.notifyOnly)
        {
            SendNotify(update.subscribeId);
            continue;
        }
        // Without a first value there is nothing to compare or send.
        if (update.values.empty())
            continue;
        const std::string& first = update.values.front().second;
        const auto cached = valueCache.find(path);
        // With no cached entry, an empty first value counts as unchanged. Otherwise the update is
        // skipped when its first value equals the cached text; for example, a cached value of 5 in
        // quotes and a new first value of 5 in quotes send nothing.
        if (cached != valueCache.end() ? cached->second == first : first.empty())
            continue;
        // Only the first value is cached, but once it changes, every value in the update is sent
        // as its own partial.
        valueCache[path] = first;
        for (const auto& [propertyPath, valueText] : update.values)
            SendPartial(update.subscribeId, propertyPath, valueText);
    }
}

} // namespace Corvane::Midi::MidiCi
