/*
 * Builds a directed graph of the performance's signal flow and analyses it with a depth-first
 * search. The first vertices are the sounding data of every track, taken track by track as current
 * data then retiring data; one vertex per bus follows them. Edges come from three kinds of
 * selector: an audio track's input selector (bus to data), and output and send selectors (data to
 * a bus, or to the target track's current data). Each edge carries the selector that made it. The
 * visitor collects the data in the order the search finishes it, and records once each selector
 * whose edge closes a cycle. The Builder must live through the search, because the visitor maps
 * vertices back to data through it.
 */
#include "Bank/Performance/PerformanceSignalGraph.h"

#include "Bank/Mixer/BusList.h"
#include "Bank/Mixer/MixerSignalSelector.h"
#include "Bank/Track/SoundingAudioTrack.h"
#include "Bank/Track/SoundingTrackData.h"
#include "Bank/Track/TrackList.h"

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/depth_first_search.hpp>

#include <algorithm>
#include <map>

namespace Corvane
{

namespace
{

struct EdgeData
{
    // The selector that made the edge, reported when the edge turns out to close a cycle.
    MixerSignalSelector* selector = nullptr;
};

using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property, EdgeData>;
using Vertex = boost::graph_traits<Graph>::vertex_descriptor;

/** What a selector selects: a bus (its list index), a track (its list index), or neither. */
struct Selection
{
    int32_t bus = -1;
    int32_t track = -1;
};

// Decodes the selector's integer value into group and entry; the bus group selects a bus, any
// other group a track. A field left at -1 marks what the selector does not select.
Selection SelectionOf(MixerSignalSelector& selector)
{
    const MixerSignalSelector::Position position = selector.Decode(selector.GetValue().GetInt());
    Selection selection;
    if (position.group == selector.GetBusGroup().groupIndex)
        selection.bus = position.entry;
    else
        selection.track = selector.GetSelectedTrackIndex(position);
    return selection;
}

class Builder
{
public:
    Builder(TrackList& trackList, BusList& busList)
        : tracks(trackList)
        , buses(busList)
    {
    }

    Graph Build()
    {
        for (int32_t i = 0; i < tracks.GetNumChildren(); ++i)
            if (Track* track = TrackAt(i))
            {
                if (SoundingTrackData* current = track->GetCurrentData())
                    AddData(*current);
                for (const auto& retiring : track->GetRetiringData())
                    if (retiring != nullptr)
                        AddData(*retiring);
            }
        // Bus vertices follow the data vertices: with 3 data entries and 2 buses, the buses are
        // vertices 3 and 4.
        firstBus = static_cast<int32_t>(data.size());
        numBuses = buses.GetNumChildren();

        // With vecS storage, vertex descriptors are the indices 0 to n-1, which DataOf and
        // BusVertex rely on.
        Graph graph(data.size() + static_cast<size_t>(numBuses));
        // Edges are added only while visiting data vertices; bus vertices receive theirs from the
        // data side.
        for (size_t vertex = 0; vertex < data.size(); ++vertex)
            AddEdgesOf(graph, static_cast<Vertex>(vertex));
        return graph;
    }

    SoundingTrackData* DataOf(Vertex vertex) const { return vertex < data.size() ? data[vertex] : nullptr; }

private:
    Track* TrackAt(int32_t index)
    {
        DynamicTrack* slot = tracks.GetEntry(index);
        return slot != nullptr ? slot->GetTrack() : nullptr;
    }

    void AddData(SoundingTrackData& entry)
    {
        vertexOf[&entry] = static_cast<Vertex>(data.size());
        data.push_back(&entry);
    }

    // An index outside the bus list adds no edge.
    bool IsBus(int32_t index) const { return index >= 0 && index < numBuses; }
    Vertex BusVertex(int32_t index) const { return static_cast<Vertex>(firstBus + index); }

    void AddEdgesOf(Graph& graph, Vertex vertex)
    {
        Track* track = data[vertex]->GetTrack();
        if (track == nullptr)
            return;

        // Only audio tracks have an input. The bus-to-data edge lets a track that is fed by a bus
        // and outputs back to it form a cycle.
        if (auto* audio = dynamic_cast<SoundingAudioTrack*>(track))
            if (MixerSignalSelector* input = audio->GetInputSelector())
                if (const Selection selection = SelectionOf(*input); IsBus(selection.bus))
                    boost::add_edge(BusVertex(selection.bus), vertex, EdgeData{input}, graph);

        AddOutputEdge(graph, vertex, track->GetOutput().GetBusSelector());
        for (int32_t i = 0; i < track->GetSends().GetNumChildren(); ++i)
            if (Track::TrackSend* send = track->GetSends().GetSend(i))
                AddOutputEdge(graph, vertex, send->GetBusSelector());
    }

    void AddOutputEdge(Graph& graph, Vertex from, MixerSignalSelector& selector)
    {
        const Selection selection = SelectionOf(selector);
        if (IsBus(selection.bus))
        {
            boost::add_edge(from, BusVertex(selection.bus), EdgeData{&selector}, graph);
            return;
        }
        // A track target links only to that track's current data, never to its retiring data.
        Track* target = selection.track >= 0 ? TrackAt(selection.track) : nullptr;
        SoundingTrackData* current = target != nullptr ? target->GetCurrentData() : nullptr;
        // Target data that is not in the map adds no edge.
        if (current != nullptr)
            if (const auto found = vertexOf.find(current); found != vertexOf.end())
                boost::add_edge(from, found->second, EdgeData{&selector}, graph);
    }

    TrackList& tracks;
    BusList& buses;
    std::vector<SoundingTrackData*> data;
    std::map<const SoundingTrackData*, Vertex> vertexOf;
    int32_t firstBus = 0;
    int32_t numBuses = 0;
};

class Visitor : public boost::default_dfs_visitor
{
public:
    Visitor(const Builder& graphBuilder, PerformanceSignalGraph::Result& analysis)
        : builder(graphBuilder)
        , result(analysis)
    {
    }

    // Bus vertices have no data and are skipped. A vertex finishes after everything reachable from
    // it, so without cycles each data entry appears after all the data it feeds.
    void finish_vertex(Vertex vertex, const Graph&) const
    {
        if (SoundingTrackData* entry = builder.DataOf(vertex))
            result.finishOrder.push_back(entry);
    }

    // A back edge closes a cycle. Its selector is recorded once, however many back edges it makes.
    void back_edge(boost::graph_traits<Graph>::edge_descriptor edge, const Graph& graph) const
    {
        MixerSignalSelector* selector = graph[edge].selector;
        auto& found = result.feedbackSelectors;
        if (std::find(found.begin(), found.end(), selector) == found.end())
            found.push_back(selector);
    }

private:
    const Builder& builder;
    PerformanceSignalGraph::Result& result;
};

} // namespace

PerformanceSignalGraph::Result PerformanceSignalGraph::Analyse(TrackList& tracks, BusList& buses)
{
    Builder builder(tracks, buses);
    const Graph graph = builder.Build();
    Result result;
    // An empty graph returns an empty result without running the search.
    if (boost::num_vertices(graph) == 0)
        return result;
    // The search starts at the first vertex and then takes every unvisited one in order.
    boost::depth_first_search(graph, boost::visitor(Visitor(builder, result)));
    return result;
}

} // namespace Corvane
