/*
 * Answers Elevation::Host with one object that reports elevation when the effective user id is 0.
 */
#include "Platform/Elevation.h"

#include <unistd.h>

namespace Corvane::Platform
{

namespace
{
class HostElevation final : public Elevation
{
public:
    bool IsElevated() override { return ::geteuid() == 0; }
};
} // namespace

Elevation& Elevation::Host()
{
    static HostElevation elevation;
    return elevation;
}

} // namespace Corvane::Platform
