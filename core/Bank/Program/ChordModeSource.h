#pragma once

namespace Corvane
{

/** Whether the performance's chord processor has "Chord Mode" on, as a program's voice assignment
    asks it: in chord mode a mono program still plays its notes polyphonically. The performance
    answers it; the voice assignment settings find it as their enclosing performance.
*/
class ChordModeSource
{
public:
    virtual ~ChordModeSource() = default;

    virtual bool IsChordModeOn() = 0;
};

} // namespace Corvane
