/*
 * Routes each message a driver delivers to the listener list, feeds clock bytes to an optional
 * clock follower, and tracks Active Sensing. The flags fixed at construction decide which parts
 * exist: the follower only with ownsClockFollower, the timer only with watchesActiveSensing. Under
 * the recursive lock, the sensing step restarts the shared-thread timer, and ActiveSensingTimeout,
 * run from that timer, clears the sensing state. It then sends the channel resets through the same
 * notify path as received messages. The destructor removes the timer before telling the device
 * type that the port is gone.
 */
#include "MIDI/Devices/MidiInputDevice.h"

#include "Engine/Sync/MidiClockSync.h"
#include "Engine/Timers/SharedThreadTimer.h"
#include "MIDI/Devices/MidiDeviceType.h"
#include "MIDI/Message/MidiNumbers.h"
#include "Object/Threads/Time.h"

#include <array>
#include <utility>

namespace Corvane
{

MidiInputDevice::Listener::Listener(std::string listenerName)
    : name(std::move(listenerName))
{
}

MidiInputDevice::Listener::~Listener() = default;

//==============================================================================
MidiInputDevice::MidiInputDevice(EngineContext* engineContext, MidiDeviceType* type,
                                 const std::string& deviceName, int32_t deviceFlags)
    : context(engineContext)
    , deviceType(type)
    , name(deviceName)
    , flags(deviceFlags)
    , clockFollower((deviceFlags & ownsClockFollower) != 0 ? std::make_unique<MidiClockSync>() : nullptr)
{
    // Without this flag the timer stays null, and RestartSensingTimer and the time-out both check
    // for that.
    if ((flags & watchesActiveSensing) != 0)
        sensingTimer =
            SharedThreadTimer::CreateFunctionCallTimer(context, [this] { ActiveSensingTimeout(); });
}

MidiInputDevice::~MidiInputDevice()
{
    // The timer goes first and waits for a running time-out, which still reaches the listeners.
    sensingTimer.reset();
    // The type is null for inputs not opened through one; otherwise the type drops its table entry
    // for this name.
    if (deviceType != nullptr)
        deviceType->InputDeviceDestroyed(name);
}

void MidiInputDevice::AddListener(Listener* listener)
{
    // A null listener is ignored, here and in RemoveListener.
    if (listener != nullptr)
        listeners.Add(listener);
}

void MidiInputDevice::RemoveListener(Listener* listener)
{
    if (listener != nullptr)
        listeners.Remove(listener);
}

void MidiInputDevice::HandleIncomingMessage(MidiInputDevice* source, const MidiMessage& message,
                                            int64_t timeMicroseconds)
{
    // An empty message gets status 0, which is no clock status, lies below 0xF8 so it still
    // reaches the listeners, and does not arm sensing.
    const uint8_t status = message.GetLength() > 0 ? message.GetData()[0] : 0;
    // A time stamp of 0 or less counts as missing and is replaced by the time of arrival.
    if (clockFollower != nullptr && MidiClockSync::IsClockStatus(status))
        clockFollower->QueueEvent(timeMicroseconds > 0 ? static_cast<uint64_t>(timeMicroseconds)
                                                       : Time::GetMicrosecondCounter(),
                                  status);
    // A 0xF8 clock byte without passesRealtime reaches the clock follower but not the listeners; a
    // 0x90 note-on always reaches them.
    if (status < firstRealtimeStatus || (flags & passesRealtime) != 0)
        NotifyListeners(source, message);
    if ((flags & watchesActiveSensing) != 0)
        HandleActiveSensing(message);
}

void MidiInputDevice::HandleActiveSensing(const MidiMessage& message)
{
    std::lock_guard guard(lock);
    // Only 0xFE arms sensing; before the first one, other messages never start the timer.
    if (message.GetLength() > 0 && message.GetData()[0] == activeSensingStatus)
        sensingSeen = true;
    if (sensingSeen)
        RestartSensingTimer();
}

void MidiInputDevice::RestartSensingTimer()
{
    if (sensingTimer != nullptr)
        sensingTimer->StartTimer(context, sensingTimeoutMs);
}

void MidiInputDevice::ActiveSensingTimeout()
{
    {
        std::lock_guard guard(lock);
        // Clearing the flag keeps the timer off until the next 0xFE, however many other messages
        // arrive.
        sensingSeen = false;
        if (sensingTimer != nullptr)
            sensingTimer->StopTimer(context, false);
    }

    constexpr std::array<uint8_t, 3> resets{Midi::allSoundOffController, Midi::allNotesOffController,
                                            Midi::resetAllControllers};
    // Three control changes, each with value 0, go out for every channel from 0 to
    // Midi::lastChannel, channel by channel.
    for (int32_t channel = 0; channel <= Midi::lastChannel; ++channel)
        for (const uint8_t controller : resets)
        {
            const uint8_t bytes[3] = {static_cast<uint8_t>(Midi::controlChange | channel), controller, 0};
            NotifyListeners(this, MidiMessage(bytes, 3));
        }
}

void MidiInputDevice::NotifyListeners(MidiInputDevice* source, const MidiMessage& message)
{
    listeners.Call([source, &message](Listener* listener) { listener->HandleMidiMessage(source, message); });
}

} // namespace Corvane
