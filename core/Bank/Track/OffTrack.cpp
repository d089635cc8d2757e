/*
 * Holds no state of its own beyond what Track keeps.
 */
#include "Bank/Track/OffTrack.h"

namespace Corvane
{

OffTrack::OffTrack(DynamicTrack* slot)
    : Track(slot)
{
}

} // namespace Corvane
