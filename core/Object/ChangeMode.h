#pragma once

#include <cstdint>

namespace Corvane
{

/** How an edit is made. The numbers are those the modes always had; nothing stores or sends them,
    but keeping them keeps the order the code compares by.

    undoable: recorded by the undo manager. automation: smoothed by the engine's parameter smoother
    where that applies. direct: made at once. engine: made by the engine's automation path; it only
    appears in notifications and otherwise counts as direct.
*/
enum class ChangeMode : int32_t
{
    undoable = 0,
    automation = 1,
    direct = 2,
    engine = 3,
};

} // namespace Corvane
