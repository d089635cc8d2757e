#pragma once

#include <cstdint>

namespace Corvane
{

/** What the product base needs of the engine's system preferences: the global MIDI channel and the
    performance selected last. The system preferences implement it and install it in the engine
    root (EngineContext::SetSystemPreferencesSource).
*/
class SystemPreferencesSource
{
public:
    virtual ~SystemPreferencesSource() = default;

    /** The global MIDI channel, 0 to 15. */
    virtual int32_t GetGlobalMidiChannel() = 0;

    /** The database row id of the "Last Selected Performance". */
    virtual int64_t GetLastSelectedPerformance() = 0;
};

} // namespace Corvane
