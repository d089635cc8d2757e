#pragma once

namespace Corvane
{

/** The patch that plays a note record, as the engine hands it on: the sound model's patch is one,
    and it alone looks into it.
*/
class NotePatch
{
protected:
    NotePatch() = default;
    ~NotePatch() = default;
};

} // namespace Corvane
