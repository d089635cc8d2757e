#pragma once

// A performance's signal lists on a real engine root: a stand-in performance that counts the edits
// run through it, its "Tracks" and "Buses", the lists as the selectors follow them, and "Routing",
// a holder of output selectors elsewhere in the tree, as tracks' outputs are.

#include "Bank/Mixer/BusList.h"
#include "Bank/Mixer/MixerSignalSources.h"
#include "Bank/Mixer/OutputBusSelector.h"
#include "Bank/Track/TrackList.h"
#include "Engine/EngineCallQueue.h"
#include "ModelTesting.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace SignalListTesting
{

using namespace Corvane;

/** A test performance that counts the edits run through its PerformEdit. */
class CountingPerformance : public ModelTesting::TestPerformance
{
public:
    using TestPerformance::TestPerformance;

    void PerformEdit(const std::function<void()>& edit) override
    {
        edits.fetch_add(1);
        TestPerformance::PerformEdit(edit);
    }

    std::atomic<int32_t> edits{0};
};

/** The performance's lists, engine and routing-dirty flag, as the selectors follow them. */
class TestSources : public MixerSignalSources, public Object::Listener
{
public:
    TestSources(TrackList& trackList, BusList& busList, EngineContext* engineContext)
        : tracks(trackList)
        , buses(busList)
        , context(engineContext)
    {
    }

    TrackList& GetTrackList() override { return tracks; }
    BusList& GetBusList() override { return buses; }
    ObjectTree* GetObjectTree() override { return context; }
    Object::Listener& GetRoutingDirtyFlag() override { return *this; }
    void SetRoutingDirty() override { dirty.exchange(1); }

    void ObjectValueChanged(Object*, ChangeMode) override { SetRoutingDirty(); }

    /** Reads and clears the flag, as the engine's reload does. */
    bool TakeDirty() { return dirty.exchange(0) != 0; }

private:
    TrackList& tracks;
    BusList& buses;
    EngineContext* context;
    std::atomic<uint8_t> dirty{0};
};

/** The values of a track slot's "Type". */
enum TrackType
{
    off = 0,
    instrument = 1,
    audio = 2,
    aux = 3
};

/** Registers a listener with a list for as long as it exists. */
class ScopedSignalListener
{
public:
    ScopedSignalListener(PerformanceSignalListSupport& signalList,
                         PerformanceSignalListListener& signalListener)
        : list(signalList)
        , listener(signalListener)
    {
        list.AddListener(&listener);
    }

    ~ScopedSignalListener() { list.RemoveListener(&listener); }

private:
    PerformanceSignalListSupport& list;
    PerformanceSignalListListener& listener;
};

/** Output selectors named "0", "1", ... below the holder, following the sources. */
template <size_t N>
void AddOutputSelectors(std::array<std::unique_ptr<OutputBusSelector>, N>& selectors,
                        MixerSignalSources& sources, ServerObject& holder)
{
    for (size_t i = 0; i < N; ++i)
    {
        selectors[i] =
            std::make_unique<OutputBusSelector>(GetIndexName(static_cast<int32_t>(i)), &sources, 1, nullptr);
        holder.AddChild(selectors[i].get());
    }
}

/** "/Performance" with "Tracks", "Buses" and "Routing" (selectors "0" to "3"). No engine thread runs
    blocks here: the engine calls that a track's type change makes run on the caller at once, rather
    than after the call queue has waited a second for an engine.
*/
class SignalLists
{
public:
    SignalLists()
        : context(ModelTesting::MakeEngineContext())
        , root(context.get())
        , performance(context.get())
    {
        context->GetEngineCallQueue()->Stop();
        root.AddChild(&performance);
        performance.AddChild(&tracks);
        performance.AddChild(&buses);
        performance.AddChild(&routing);
        AddOutputSelectors(selectors, sources, routing);
    }

    Bus& BusAt(int32_t index) { return *buses.GetEntry(index); }

    void SetType(int32_t track, TrackType type)
    {
        TrackAt(track).GetTypeParameter().SetValue(Value(static_cast<int32_t>(type)),
                                                   ServerObject::directChangeMode);
    }

    DynamicTrack& TrackAt(int32_t index) { return *tracks.GetEntry(index); }

    MixerSignalSelector& Selector(size_t index) { return *selectors[index]; }

    /** The selector's value. */
    int32_t ValueOf(size_t index) { return selectors[index]->GetValue().GetInt(); }

    /** The selector selects the bus at the index (the value 2 + the index with the one output). */
    void SelectBus(size_t selector, int32_t bus)
    {
        selectors[selector]->SetValue(Value(selectors[selector]->Encode({2, bus, 0})),
                                      ServerObject::directChangeMode);
    }

    /** The names of the list's entries, in order. */
    static std::vector<std::string> Names(ServerObject& list)
    {
        std::vector<std::string> names;
        for (int32_t i = 0; i < list.GetNumChildren(); ++i)
            names.emplace_back(list.GetChild(i)->GetName());
        return names;
    }

    std::unique_ptr<EngineContext> context;
    ModelTesting::TestRoot root;
    CountingPerformance performance;
    TrackList tracks{"Tracks", &performance};
    BusList buses{"Buses", &performance};
    ServerObject routing{"Routing"};
    TestSources sources{tracks, buses, context.get()};
    std::array<std::unique_ptr<OutputBusSelector>, 4> selectors;
};

} // namespace SignalListTesting
