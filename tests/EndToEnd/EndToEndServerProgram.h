#pragma once

// What the server program of the end-to-end tests keeps for them beside its current performance.

#include <cstdint>

namespace EndToEndTesting
{

/** The pool id of the one program in the server's program pool, and its name. */
inline constexpr int64_t pooledProgramId = 12;
inline constexpr const char* pooledProgramName = "Pooled Program";

} // namespace EndToEndTesting
