#pragma once

#include "Object/Threads/DeletedAtShutdown.h"

#include <array>
#include <cstdint>

namespace Corvane
{

/** What a MIDI controller is assumed to be before any message for it arrived. */
struct ControlChangeDescriptor
{
    uint8_t defaultValue = 0;          // the 7-bit controller value
    float defaultUnipolarValue = 0.0f; // the unipolar controller source's output, 0..1
    float defaultBipolarValue = 0.0f;  // the bipolar controller source's output, -1..1
};

/** The resting state of each of the 128 MIDI controllers: volume and expression start fully open,
    pan and the two general-purpose controllers 16 and 17 in the centre, everything else at 0.

    One process-wide instance, created on first use on the engine's set-up path and read without
    locks afterwards; its content never changes.
*/
class ControlChangeDescriptorTable : public DeletedAtShutdown
{
public:
    static ControlChangeDescriptorTable* GetInstance();

    ~ControlChangeDescriptorTable() override;

    /** The controller's entry; any number outside 0..127 gets one shared all-zero entry. */
    const ControlChangeDescriptor& GetEntry(int32_t controller) const;

private:
    ControlChangeDescriptorTable();

    std::array<ControlChangeDescriptor, 128> entries{};
};

} // namespace Corvane
