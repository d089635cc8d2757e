#pragma once

#include "Sample/Legacy/FixedPoint/DiagnosticProbe.h"

#include <array>
#include <cstdint>

namespace Corvane
{

/** The gain the legacy blocks use for unity: just below full scale. */
constexpr int32_t legacyUnityGain = 0x7FFF0000;

/** A linear ramp: each advance moves current by step, landing on target instead of passing it. */
struct LegacyRamp
{
    int32_t step = 0;
    int32_t target = 0;
    int32_t current = 0;
};

void AdvanceLegacyRamp(int32_t& step, int32_t& target, int32_t& current);

/** One state-variable filter section of the legacy fixed-point filter block (Q31 throughout). */
struct LegacyFilterSection
{
    int32_t k0 = 0;           // frequency
    int32_t k1 = 0;           // damping
    int32_t k2 = 0;           // input scale
    int32_t outputSelect = 3; // 0 notch, 1 high-pass, 2 band-pass, other low-pass
    int32_t inputGain = 0;
    int32_t gain2 = 0;
    int32_t gain3 = 0;
    int32_t roundingMode = 0;
    int32_t roundingShift = 0;
    int32_t s1 = 0; // band state
    int32_t s2 = 0; // low state
};

/** Coefficient tables of one filter type: k0 and k1 by [resonance index][cutoff index], k2 by resonance. */
struct LegacyFilterTables
{
    std::array<std::array<int32_t, 32>, 32> k0;
    std::array<std::array<int32_t, 32>, 32> k1;
    std::array<int32_t, 32> k2;
};

const LegacyFilterTables& GetLegacyFilterTables(int32_t type);

/** Filter parameters run over 0 .. 0x7C0000: the top 5 of 23 bits pick an entry, the low 18 bits
    the fraction toward the next one.
*/
int32_t InterpolateTable32(int32_t a, const int32_t* table);
int32_t InterpolateTable32x32(int32_t a, int32_t b, const std::array<std::array<int32_t, 32>, 32>& table);
int32_t WarpFourthPower(int32_t a);
int32_t UnwarpFourthRoot(int32_t a);

/** Advances both sections' cutoff and resonance ramps once and sets their coefficients. */
void ComputeLegacyFilterCoefficients(LegacyRamp* cutoffRamps, LegacyRamp* resonanceRamps,
                                     LegacyFilterSection* sections, const int32_t* types);

int32_t ComputeLegacyFilterCoefficientsFixed(const int32_t* cutoffs, const int32_t* resonances, int32_t* k0,
                                             int32_t* k1, int32_t* k2, const int32_t* outputSelects,
                                             const int32_t* types);

/** One frame of the state-variable filter; probeOffset renames its probe selectors for a second section. */
int32_t LegacyFilterCore(int32_t x, LegacyFilterSection& section, DiagnosticProbe* probe,
                         int32_t probeOffset = 0);

/** The core between its input gain and its two output gains, or gain 3 alone when bypassed. */
int32_t LegacyFilterStage(int32_t x, LegacyFilterSection& section, DiagnosticProbe* probe, bool bypass,
                          int32_t probeOffset = 0);

/** The words a block writes per frame for a probe selector; all null when not wanted. */
struct LegacyProbeWords
{
    int32_t* w0 = nullptr;
    int32_t* w1 = nullptr;
    int32_t* w2 = nullptr;
    int32_t* w3 = nullptr;

    void Write(int32_t frame, const DiagnosticProbe& probe) const;
};

/** Two filter sections, in series or in parallel, over a block in place. */
void LegacyDualFilter(int32_t* values, int32_t count, const int32_t* k0, const int32_t* k1, const int32_t* k2,
                      const int16_t* inputGains, const int32_t* outputSelects, bool mixFirst, bool serial,
                      int32_t roundingMode, int32_t roundingShift, int32_t probeSelector,
                      const LegacyProbeWords& words, const bool* bypass);

/** The dual filter with its coefficients following cutoff and resonance ramps frame by frame. The
    six coefficient arrays (k1, k0, k2 of section 1, then of section 2) may be null.
*/
void LegacyDualFilterSwept(int32_t* values, int32_t count, const int16_t* inputGains,
                           const int32_t* outputSelects, bool mixFirst, bool serial, int32_t roundingMode,
                           int32_t roundingShift, int32_t probeSelector, const LegacyProbeWords& words,
                           int32_t* cutoffSteps, int32_t* cutoffTargets, int32_t* cutoffCurrents,
                           int32_t* resonanceSteps, int32_t* resonanceTargets, int32_t* resonanceCurrents,
                           const std::array<int32_t*, 6>& coefficientsOut, const int32_t* types,
                           const bool* bypass);

} // namespace Corvane
