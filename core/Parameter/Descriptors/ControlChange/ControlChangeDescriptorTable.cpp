/*
 * Serves the process-wide table of MIDI controller defaults, created on the first GetInstance
 * call. The constructor sets the five non-zero controllers, and every out-of-range number gets one
 * static zero entry.
 */
#include "Parameter/Descriptors/ControlChange/ControlChangeDescriptorTable.h"

#include "Object/Threads/ShutdownSingleton.h"

namespace Corvane
{

namespace
{

ShutdownSingleton<ControlChangeDescriptorTable> controlChangeDescriptorTableSingleton;

const ControlChangeDescriptor unknownController{};

} // namespace

ControlChangeDescriptorTable* ControlChangeDescriptorTable::GetInstance()
{
    return controlChangeDescriptorTableSingleton.Get([] { return new ControlChangeDescriptorTable(); });
}

ControlChangeDescriptorTable::ControlChangeDescriptorTable()
{
    // Each entry is the 7-bit value, the unipolar output and the bipolar output; 127 maps to 1.0
    // in both ranges.
    entries[7] = {127, 1.0f, 1.0f};  // volume
    entries[10] = {64, 0.5f, 0.0f};  // pan
    entries[11] = {127, 1.0f, 1.0f}; // expression
    // The general-purpose controllers rest in the centre, but their unipolar source stays at 0.
    entries[16] = {64, 0.0f, 0.0f};
    entries[17] = {64, 0.0f, 0.0f};
}

ControlChangeDescriptorTable::~ControlChangeDescriptorTable()
{
    controlChangeDescriptorTableSingleton.Forget(this);
}

const ControlChangeDescriptor& ControlChangeDescriptorTable::GetEntry(int32_t controller) const
{
    // The unsigned cast turns -1 into 4294967295, so one comparison rejects both negative numbers
    // and those above 127.
    if (static_cast<uint32_t>(controller) > 127u)
        return unknownController;
    return entries[static_cast<size_t>(controller)];
}

} // namespace Corvane
