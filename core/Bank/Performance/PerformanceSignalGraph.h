#pragma once

#include <vector>

namespace Corvane
{

class BusList;
class MixerSignalSelector;
class SoundingTrackData;
class TrackList;

/** The signal flow of a performance's mixer, as the engine orders its mixer channels.

    The vertices are the tracks' sounding data (each track's current data, then its retiring ones,
    tracks in list order) followed by the buses in list order. A track's input selector that selects
    a bus feeds that bus into each of the track's data; its output and sends feed each data into the
    selected bus or into the selected track's current data. Every edge remembers its selector.

    A depth-first search from every unvisited vertex in vertex order gives the sounding data in the
    order in which they finish (a data finishes after everything it feeds) and the selectors of the
    back edges, which close feedback loops.

    Reads the tracks' sounding data: run it where those do not change (the engine thread, or while
    the performance does not sound).
*/
class PerformanceSignalGraph
{
public:
    struct Result
    {
        /** Consumers before their producers. */
        std::vector<SoundingTrackData*> finishOrder;

        /** The selectors of the back edges, each once, in the order found. */
        std::vector<MixerSignalSelector*> feedbackSelectors;
    };

    static Result Analyse(TrackList& tracks, BusList& buses);
};

} // namespace Corvane
