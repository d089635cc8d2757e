#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Corvane
{

/** Four single-precision lanes, one per voice of a group of four sounding voices. */
using FloatLanes = std::array<float, 4>;

/** Scales that leave a modulated value as it is. */
inline constexpr FloatLanes unitLaneScales{1.0f, 1.0f, 1.0f, 1.0f};

/** A voice's place in its group of four. */
constexpr size_t LaneIndex(int32_t lane)
{
    return static_cast<size_t>(lane & 3);
}

inline FloatLanes AllLanes(float value)
{
    return {value, value, value, value};
}

// Counts of notes and voices: one gives 0.0, two 0.01, 101 give 1.0; no upper clamp.
inline FloatLanes CountLanes(int32_t count)
{
    return AllLanes(static_cast<float>(count > 1 ? count - 1 : 0) * 0.01f);
}

/** Four integer lanes: note numbers, velocities, or masks with -1 on and 0 off. */
using IntLanes = std::array<int32_t, 4>;

/** Every lane on. */
inline constexpr IntLanes allLanesOn{-1, -1, -1, -1};

class ChannelValues;
class ModulatorBase;
struct ModulatorBaseSubRateParams;

/** What a modulation source reads its value from: a group of four sounding voices, or the values of
    a channel. Voice vectors and channel values implement it; sources ask for what they convert, and
    every answer here is the one of data that has none of it.
*/
class ModulationSourceData
{
public:
    /** The per-lane values of a voice vector that the global and performance sources read. */
    struct LaneBlock
    {
        IntLanes legatoMask{};
        std::array<FloatLanes, 4> random{};          // 1 and 2 unipolar, 3 and 4 bipolar
        std::array<FloatLanes, 4> vectorEgOutputs{}; // X+, X-, Y+, Y-
        /** The performance vector envelope's weights of the four sound sources (X+, X-, Y+, Y-). */
        std::array<FloatLanes, 4> vectorVolumeWeights{};
    };

    /** What the performance-wide sources read of the performance that the data belongs to. */
    class PerformanceData
    {
    public:
        virtual ~PerformanceData();

        /** The performance's channel values; the second set when alternate is set. */
        virtual const ChannelValues* GetChannelValues(bool alternate) const = 0;

        /** The sum of the voice counts of the performance's tracks. */
        virtual int32_t GetVoiceCount() const = 0;

        /** The tempo record of the performance's slot; the second record when alternate is set. */
        virtual float GetTempo(bool alternate) const = 0;

        /** An output (X+, X-, Y+, Y-) of the performance's vector envelope. */
        virtual float GetVectorEgOutput(int32_t outputIndex) const = 0;

        /** An output (X, Y, R, Theta) of the performance's physics modulator. */
        virtual float GetPhysicsOutput(int32_t outputIndex) const = 0;

        /** Which of its slot's two tempo clock records the performance follows; 0 here. */
        virtual int32_t GetClockIndex() const;

        /** A clock record's advance per block, MIDI clocks in 32.32 fixed point; 0 here (no clock). */
        virtual int64_t GetClockAdvance(int32_t clockIndex) const;
    };

    virtual ~ModulationSourceData();

    /** The voice vector's lane block; null for channel values. */
    virtual const LaneBlock* GetLaneBlock() const;

    /** The channel values the data plays on (channel values answer themselves). */
    virtual const ChannelValues* GetChannelValues() const;

    /** The sounding, not yet released notes of the data's track. */
    virtual int32_t GetTrackSoundingNoteCount() const;

    /** The patch's voices not yet released. */
    virtual int32_t GetPatchVoiceCount() const;

    /** The performance the data belongs to, or null. */
    virtual const PerformanceData* GetPerformanceData() const;

    /** How much the LFOs of the voices' patch vary from voice to voice: the patch's voice-variation
        "Master" times its "LFO" setting, as fractions; 0 without a patch.
    */
    virtual float GetLfoVariationAmount() const;

    /** The program's "Pitch LFO Frequency" macro modifier, -1 to 1, for LFOs that follow macros; 0
        without the track's voice lists.
    */
    virtual float GetLfoFrequencyMacroShift() const;

    /** The running lane that the note of a lane's voice continues: the block that another voice's
        vector holds for the modulator, with that voice's lane in sourceLane; null when there is none.
    */
    virtual ModulatorBaseSubRateParams* FindContinuedLane(int32_t lane, const ModulatorBase& modulator,
                                                          int32_t& sourceLane) const;

    /** The four voices' keys as note numbers, set when each voice starts. */
    virtual FloatLanes GetKeyValues() const;

    virtual IntLanes GetNoteNumbers() const;
    virtual IntLanes GetVelocities() const;
    virtual IntLanes GetReleaseVelocities() const;

    /** The four voices' polyphonic pressure, 0 to 127. */
    virtual FloatLanes GetPolyPressures() const;

    /** Whether sources that keep two value sets read the second; false for voice vectors. */
    virtual bool UsesAlternateValues() const;

    /** How much the envelopes of the voices' patch vary from voice to voice: the patch's
        voice-variation "Master" times its "Envelope" setting, as fractions; 0 without a patch.
    */
    virtual float GetEnvelopeVariationAmount() const;

    /** The pitch offset of the system's master tune and of the tune of the track the voices play on,
        in semitones; 0 here.
    */
    virtual float GetTuneOffset() const;

    /** The patch's voice-variation "Master" times its "Pitch" setting, as set; 0 without a patch. */
    virtual float GetPitchVariationProduct() const;

    /** The track's unison spread: its amount in cents and the position (0 to 1) at which the voices'
        spread curves are read; false without the track's voice lists.
    */
    virtual bool GetUnisonSpread(int32_t& cents, float& position) const;

    /** The track's two LFO macro values, for the first and the second value set; false without the
        track's voice lists.
    */
    virtual bool GetLfoMacroValues(float& first, float& second) const;
};

} // namespace Corvane
