#pragma once

// An arpeggiator owner that records what the arpeggiator plays, and a driver that moves an
// arpeggiator on tick by tick, for the arpeggiator's tests.

#include "SubRate/Components/Arpeggiator/ArpEventPool.h"
#include "SubRate/Components/Arpeggiator/Arpeggiator.h"
#include "SubRate/Components/Arpeggiator/ArpeggiatorOwner.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <vector>

namespace ArpeggiatorTesting
{

using namespace Corvane;

/** One note-on or note-off that reached the owner, at the driver's tick. */
struct Sent
{
    int32_t tick;
    bool on;
    int32_t note;
    int32_t velocity;

    bool operator==(const Sent&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Sent& sent)
{
    return out << (sent.on ? "on " : "off ") << sent.note << " v" << sent.velocity << " @" << sent.tick;
}

/** The engine services an arpeggiator reaches through its owner: an event pool of its own, a block
    counter the test sets, and a sync answer the test chooses; the notes it receives are recorded.
*/
class TestArpeggiatorOwner : public ArpeggiatorOwner
{
public:
    void SendNoteOn(int32_t key, int32_t velocity) override { sent.push_back({now, true, key, velocity}); }
    void SendNoteOff(int32_t key, int32_t velocity) override { sent.push_back({now, false, key, velocity}); }
    ArpEventPool& GetArpEventPool() override { return pool; }
    uint32_t GetAudioBlockCount() override { return blocks; }

    bool QueryArpeggiatorSyncOffset(int32_t stepLengthInClocks, int32_t engineSlot, double& offset) override
    {
        syncQueries.push_back({stepLengthInClocks, engineSlot});
        if (!syncOffset)
            return false;
        offset = *syncOffset;
        return true;
    }

    /** The notes that started, in order. */
    std::vector<int32_t> NoteOns() const
    {
        std::vector<int32_t> notes;
        for (const Sent& s : sent)
            if (s.on)
                notes.push_back(s.note);
        return notes;
    }

    struct SyncQuery
    {
        int32_t stepLengthInClocks;
        int32_t engineSlot;
    };

    ArpEventPool pool;
    uint32_t blocks = 1000;
    int32_t now = 0;
    std::optional<double> syncOffset;
    std::vector<Sent> sent;
    std::vector<SyncQuery> syncQueries;
};

/** An arpeggiator with a recording owner. Time is the driver's tick: after a key restarts the
    pattern, the first tick moved on is tick 0, where step 0 plays.
*/
class ArpeggiatorDriver
{
public:
    ArpeggiatorDriver() { arpeggiator.SetOwner(&owner); }

    /** Starts the arpeggiator and applies the settings as the slot would before a key comes. */
    void Start(const std::function<void(ArpSettings&)>& change = {})
    {
        arpeggiator.Start();
        Configure(change);
    }

    /** Changes the pending settings; they apply with the next Advance (run here at once). */
    void Configure(const std::function<void(ArpSettings&)>& change)
    {
        ArpSettings& pending = arpeggiator.GetPendingSettings();
        if (change)
            change(pending);
        pending.changed = 1;
        arpeggiator.Advance(0, 0, 480, false);
    }

    /** Strikes the keys; a restart puts the driver's clock before tick 0. */
    bool Press(int32_t key, int32_t velocity = 100)
    {
        bool restarted = false;
        double offset = 0.0;
        const bool passes = arpeggiator.NoteOn(key, velocity, restarted, 0, offset);
        if (restarted)
            owner.now = -1;
        return passes;
    }

    void Press(std::initializer_list<int32_t> keys, int32_t velocity = 100)
    {
        for (const int32_t key : keys)
            Press(key, velocity);
    }

    bool Release(int32_t key, int32_t velocity = 64) { return arpeggiator.NoteOff(key, velocity); }

    /** Moves the arpeggiator on one tick at a time, so that every event comes at its own tick. */
    void Run(int32_t ticks)
    {
        for (int32_t i = 0; i < ticks; ++i)
        {
            ++owner.now;
            arpeggiator.Advance(1, 0, 480, false);
        }
    }

    /** The first count notes played (running as long as it takes, up to a limit). */
    std::vector<int32_t> FirstNotes(size_t count)
    {
        for (int32_t guard = 0; owner.NoteOns().size() < count && guard < 100000; ++guard)
            Run(1);
        std::vector<int32_t> notes = owner.NoteOns();
        notes.resize(std::min(notes.size(), count));
        return notes;
    }

    TestArpeggiatorOwner owner;
    Arpeggiator arpeggiator;
};

} // namespace ArpeggiatorTesting
