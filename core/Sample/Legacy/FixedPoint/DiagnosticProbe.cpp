/*
 * Splits the probe's 127-bit capture into four 32-bit words: the 63-bit low word fills the first
 * word and most of the second, and the high word supplies the rest. A selector of 0 leaves all
 * four words as they were.
 */
#include "Sample/Legacy/FixedPoint/DiagnosticProbe.h"

namespace Corvane
{

void SplitProbeValue(int32_t& w0, int32_t& w1, int32_t& w2, int32_t& w3, const DiagnosticProbe& probe)
{
    if (probe.selector == 0)
        return;

    const uint64_t low = probe.capture.low;
    const auto high = static_cast<uint64_t>(probe.capture.high);
    w0 = static_cast<int32_t>(static_cast<uint32_t>(low));
    w1 = static_cast<int32_t>(static_cast<uint32_t>((low >> 32) & 0x7FFFFFFF) |
                              static_cast<uint32_t>((high & 1) << 31));
    w2 = static_cast<int32_t>(static_cast<uint32_t>(high)) >> 1;
    w3 = static_cast<int32_t>(static_cast<uint32_t>(high >> 32)) >> 1;
}

} // namespace Corvane
