#pragma once

// What the server program of the end-to-end tests keeps for them beside its current performance.

#include <signal.h>

#include <cstdint>

namespace EndToEndTesting
{

/** The pool id of the one program in the server's program pool, and its name. */
inline constexpr int64_t pooledProgramId = 12;
inline constexpr const char* pooledProgramName = "Pooled Program";

/** A signal that the server handles by doing nothing, as it would a profiler's timer: it interrupts
    whatever the thread it reaches waits for, and must not end the server. */
inline constexpr int interruptingSignal = SIGPROF;

} // namespace EndToEndTesting
