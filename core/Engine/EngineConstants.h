#pragma once

#include <array>
#include <cstdint>

namespace Corvane
{

/** Constants that several engine units share. */
struct EngineConstants
{
    /** The float 1 / 10000, for scaling hundredths of a percent. */
    static constexpr float reciprocalOf10000 = 1.0f / 10000.0f;

    static constexpr int32_t oneHundred = 100;

    /** 1 minus the largest float below 1.0 (2^-24): the smallest level the voice amplifier keeps. */
    static constexpr float floatSpacingBelowOne = 1.0f / 16777216.0f;

    static constexpr int silentBlockSamples = 128;

    /** 512 bytes of silence, for processing that has no input signal. */
    alignas(16) static const std::array<float, silentBlockSamples> silentBlock;
};

} // namespace Corvane
