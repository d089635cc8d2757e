#pragma once

namespace Corvane
{

/** The processor a voice model builds in a patch slot's memory, as the engine keeps it in the slot's
    processor record: the sound model made it, and it alone runs and ends it.
*/
class SlotProcessor
{
protected:
    SlotProcessor() = default;
    ~SlotProcessor() = default;
};

} // namespace Corvane
