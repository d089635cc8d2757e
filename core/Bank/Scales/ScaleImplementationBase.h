#pragma once

#include "Bank/Scale.pb.h"

#include <array>
#include <cstdint>

namespace Corvane
{

/** The tuning table of a scale: the pitch offset in semitones that a note gets under a base key. A
    scale owns one, of the kind its stored message names.
*/
class ScaleImplementationBase
{
public:
    enum ScaleType : int32_t
    {
        octaveType = 0,
        octaveWithKeyOffsetsType = 1,
        arbitraryType = 2
    };

    virtual ~ScaleImplementationBase() = default;

    /** The offset of a note (0 to 127) with a base key (0 to 11, C to B). */
    virtual float GetPitchOffset(uint8_t note, uint8_t key) const = 0;

    virtual int32_t GetScaleType() const = 0;

    /** Selects the implementation's own case of the message, clearing the others, with all its values. */
    virtual void WriteToScaleMessage(ZelmProtocolMessage::Scale& message) const = 0;

    /** Takes the values the message has for the implementation's own case; a message of another case
        changes nothing, and values missing from it keep theirs.
    */
    virtual void ReadFromScaleMessage(const ZelmProtocolMessage::Scale& message) = 0;
};

//==============================================================================
/** Twelve offsets, one per pitch class counted up from the base key. */
class OctaveScale : public ScaleImplementationBase
{
public:
    float GetPitchOffset(uint8_t note, uint8_t key) const override;
    int32_t GetScaleType() const override { return octaveType; }
    void WriteToScaleMessage(ZelmProtocolMessage::Scale& message) const override;
    void ReadFromScaleMessage(const ZelmProtocolMessage::Scale& message) override;

    /** 0 for every pitch class until a message says otherwise. */
    std::array<float, 12> offsets{};
};

//==============================================================================
/** The twelve offsets of an octave scale, less a correction per base key. */
class OctaveScaleWithKeyOffsets : public OctaveScale
{
public:
    float GetPitchOffset(uint8_t note, uint8_t key) const override;
    int32_t GetScaleType() const override { return octaveWithKeyOffsetsType; }
    void WriteToScaleMessage(ZelmProtocolMessage::Scale& message) const override;
    void ReadFromScaleMessage(const ZelmProtocolMessage::Scale& message) override;

    /** Entry k is subtracted while the base key is k. */
    std::array<float, 12> keyOffsets{};
};

//==============================================================================
/** One offset per note number; the base key plays no part. */
class ArbitraryScale : public ScaleImplementationBase
{
public:
    float GetPitchOffset(uint8_t note, uint8_t key) const override;
    int32_t GetScaleType() const override { return arbitraryType; }
    void WriteToScaleMessage(ZelmProtocolMessage::Scale& message) const override;
    void ReadFromScaleMessage(const ZelmProtocolMessage::Scale& message) override;

    std::array<float, 128> offsets{};
};

} // namespace Corvane
