#pragma once

#include "MIDI/Message/MidiMessage.h"
#include "Object/ListenerList.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Corvane
{

class EngineContext;
class MidiClockSync;
class MidiDeviceType;
class SharedThreadTimer;

/** A source of MIDI messages: a driver's port, a device group or an internal source. Every message
    it receives is handed, with the device it came from, to each of its listeners.

    Drivers call HandleIncomingMessage on their own threads; listeners are called on that thread,
    without the listener list's lock held. A listener removed with RemoveListener is never called
    afterwards, and RemoveListener returns only once no other thread is still calling it.

    An input that watches Active Sensing resets every channel when the sender falls silent: once a
    0xFE has arrived, 330 ms without any message give each listener All Sound Off, All Notes Off and
    Reset All Controllers on all sixteen channels, with this input as the source. Its timer runs on
    the engine root's shared timer thread.

    Inputs opened through a device type are shared; the last reference to go, on whichever thread,
    deletes the input and takes it out of its type's table of open inputs.
*/
class MidiInputDevice
{
public:
    /** Receives the messages of the inputs it is registered with. */
    class Listener
    {
    public:
        explicit Listener(std::string listenerName = {});
        virtual ~Listener();

        /** Called on the input's thread; the source is the input that received the message. */
        virtual void HandleMidiMessage(MidiInputDevice* source, const MidiMessage& message) = 0;

        const std::string& GetListenerName() const { return name; }

    private:
        std::string name;
    };

    /** The bits of the flags. */
    enum Flags : int32_t
    {
        /** The input follows the MIDI clock it receives (GetClockFollower). */
        ownsClockFollower = 1,
        watchesActiveSensing = 2,

        /** System realtime bytes (0xF8 to 0xFF) reach the listeners; without it they stop here. */
        passesRealtime = 4
    };

    /** @param context     the engine root whose shared timer thread runs the Active Sensing timer
        @param deviceType  the type that opened the input, or null
    */
    MidiInputDevice(EngineContext* context, MidiDeviceType* deviceType, const std::string& name,
                    int32_t flags);

    /** Stops the Active Sensing timer (waiting for a running time-out) and leaves its type's table. */
    virtual ~MidiInputDevice();

    /** Appends a listener unless it is there already. */
    void AddListener(Listener* listener);

    /** Takes a listener out; see the class comment. */
    void RemoveListener(Listener* listener);

    /** The input path: hands the message to the listeners (realtime bytes only with passesRealtime),
        queues clock bytes for the clock follower and watches Active Sensing. Drivers pass their time
        stamp in microseconds; others pass 0, and the clock follower then takes the time of arrival.
    */
    void HandleIncomingMessage(MidiInputDevice* source, const MidiMessage& message, int64_t timeMicroseconds);

    /** The Active Sensing step of the input path: a 0xFE marks the sender as sensing, and while it
        is, every message restarts the 330 ms time-out.
    */
    void HandleActiveSensing(const MidiMessage& message);

    /** Restarts the 330 ms time-out. */
    void RestartSensingTimer();

    /** The time-out: the sender is no longer sensing, and the listeners hear the channels reset. */
    void ActiveSensingTimeout();

    const std::string& GetName() const { return name; }
    MidiDeviceType* GetDeviceType() const { return deviceType; }
    EngineContext* GetEngineContext() const { return context; }
    int32_t GetFlags() const { return flags; }

    /** The follower of the clock this input receives; null without ownsClockFollower. */
    MidiClockSync* GetClockFollower() const { return clockFollower.get(); }
    size_t GetNumListeners() { return listeners.GetNumListeners(); }

    /** The silence after which a sensing sender counts as gone. */
    static constexpr int32_t sensingTimeoutMs = 330;

    /** The first of the system realtime bytes, which travel between the bytes of other messages. */
    static constexpr uint8_t firstRealtimeStatus = 0xF8;

    /** The realtime byte with which a sender says it is still there. */
    static constexpr uint8_t activeSensingStatus = 0xFE;

private:
    void NotifyListeners(MidiInputDevice* source, const MidiMessage& message);

    EngineContext* const context;
    MidiDeviceType* const deviceType;
    const std::string name;
    const int32_t flags;
    ListenerList<Listener> listeners;
    const std::unique_ptr<MidiClockSync> clockFollower;

    /** Guards the sensing state. */
    std::recursive_mutex lock;
    std::unique_ptr<SharedThreadTimer> sensingTimer;
    bool sensingSeen = false;

    MidiInputDevice(const MidiInputDevice&) = delete;
    MidiInputDevice& operator=(const MidiInputDevice&) = delete;
};

} // namespace Corvane
