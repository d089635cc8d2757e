#pragma once

#include "Platform/CurrentLayer.h"

namespace Corvane::Platform
{

/**
    Whether the process runs with administrator rights, as Windows answers from the elevation flag of
    the process token.

    The host form answers true when the process runs as root (effective user id 0), which the restore
    needs to stop services and unmount volumes; SimulatedElevation answers what a test sets.
*/
class Elevation
{
public:
    virtual ~Elevation() = default;

    /** True only when the rights could be determined and are there. */
    virtual bool IsElevated() = 0;

    static Elevation& Current() { return CurrentLayer<Elevation>::Get(); }

    static Elevation& Host();
};

} // namespace Corvane::Platform
