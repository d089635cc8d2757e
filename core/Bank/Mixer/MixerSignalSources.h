#pragma once

#include "Object/Object.h"

namespace Corvane
{

class BusList;
class EngineContext;
class ObjectTree;
class TrackList;

/** What the mixer signal selectors follow of a performance: its track and bus lists, its engine,
    and its routing-dirty flag, which every change of a routing selection sets. The performance
    implements it.
*/
class MixerSignalSources
{
public:
    virtual ~MixerSignalSources() = default;

    virtual TrackList& GetTrackList() = 0;
    virtual BusList& GetBusList() = 0;
    virtual ObjectTree* GetObjectTree() = 0;

    /** Hears the value changes of the routing selectors and marks the routing dirty. */
    virtual Object::Listener& GetRoutingDirtyFlag() = 0;

    /** Marks the routing dirty. */
    virtual void SetRoutingDirty() = 0;
};

} // namespace Corvane
