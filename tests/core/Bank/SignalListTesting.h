#pragma once

// A performance's signal lists on a real engine root: a stand-in performance that counts the edits
// run through it, its "Tracks" and "Buses", and "Routing", a holder of mixer signal selectors
// elsewhere in the tree, as tracks' outputs are.

#include "Bank/Mixer/BusList.h"
#include "Bank/Mixer/MixerSignalSelector.h"
#include "Bank/Track/TrackList.h"
#include "ModelTesting.h"
#include "Parameter/BasicParameterDescriptor.h"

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

inline IntegerParameterDescriptor& SelectorDescriptor()
{
    static IntegerParameterDescriptor descriptor("Test Selector", 0, 10, false, true);
    return descriptor;
}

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

/** "/Performance" with "Tracks", "Buses" and "Routing" (selectors "0" to "3"). */
class SignalLists
{
public:
    SignalLists()
        : context(ModelTesting::MakeEngineContext())
        , root(context.get())
        , performance(context.get())
    {
        root.AddChild(&performance);
        performance.AddChild(&tracks);
        performance.AddChild(&buses);
        performance.AddChild(&routing);
        for (size_t i = 0; i < selectors.size(); ++i)
            routing.AddParameter(selectors[i], GetIndexName(static_cast<int32_t>(i)), &SelectorDescriptor(),
                                 Value(0));
    }

    ~SignalLists()
    {
        // The selectors leave their lists while the buses and tracks still exist.
        for (MixerSignalSelector& selector : selectors)
            selector.AttachTo(nullptr);
    }

    Bus& BusAt(int32_t index) { return *buses.GetEntry(index); }
    DynamicTrack& TrackAt(int32_t index) { return *tracks.GetEntry(index); }

    /** The selector selects the bus, with the value the test gives it. */
    void Select(MixerSignalSelector& selector, Bus& bus, int32_t value)
    {
        selector.SetValue(Value(value), ServerObject::directChangeMode);
        selector.AttachTo(&bus.GetAttachedSelectors());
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
    std::array<MixerSignalSelector, 4> selectors;
};

} // namespace SignalListTesting
