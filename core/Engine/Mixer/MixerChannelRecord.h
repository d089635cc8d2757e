#pragma once

#include <array>
#include <cstdint>

namespace Corvane
{

/** A mixer signal as the engine's routing records name it: what kind of signal, which one of that
    kind, and a flag byte of the kind's own.
*/
struct MixerRoutingCode
{
    enum Kind : uint8_t
    {
        off = 0,
        inputPort = 1,
        mixerChannel = 2,
        bus = 3,
        outputPort = 4
    };

    uint8_t kind = off;
    uint8_t index = 0;
    uint8_t flag = 0;

    bool operator==(const MixerRoutingCode&) const = default;
};

/** The coefficients of a three-band EQ, as the mixer applies them each block. The feedback terms
    carry the sign with which they are added.
*/
struct EqCoefficientBlock
{
    struct Shelf
    {
        float b0 = 1.0f, b1 = 0.0f, f1 = 0.0f;
    };

    struct Peak
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, f1 = 0.0f, f2 = 0.0f;
    };

    uint8_t enabled = 0;
    float trim = 1.0f;
    Shelf low;
    Shelf high;
    Peak mid;

    /** Disabled, unit trim, every section passing the signal unchanged. */
    void SetPassThrough() { *this = EqCoefficientBlock(); }
};

/** Where an audio track's input comes from and how loud. */
struct MixerInputEntry
{
    uint8_t performanceSlot = 0;
    MixerRoutingCode source;
    int32_t channelSelect = 0;
    float gain = 0.0f;
};

/** A destination of a mixer channel (its output or one send) with its 2x2 gain matrix. */
struct MixerOutputEntry
{
    MixerRoutingCode target;
    float gainLL = 0.0f, gainLR = 0.0f, gainRL = 0.0f, gainRR = 0.0f;

    void SetOff() { *this = MixerOutputEntry(); }
};

/** The routing record of one mixer-channel slot: what the track routing, the insert effects and
    the EQ tell the mixer each block. The links chain the slots of one performance slot; the
    generation tells the slot's successive users apart.
*/
struct MixerChannelRecord
{
    static constexpr int32_t numInsertEffects = 4;
    static constexpr int32_t numSends = 4;
    static constexpr uint8_t noEffectSlot = 0xFF;
    static constexpr int32_t eqBeforeEffects = 0;
    static constexpr int32_t eqAfterEffects = 1; // any other position: no EQ
    static constexpr uint8_t lastBlockFlag = 1;  // in flags: the channel is done after this block

    int16_t next = -1;
    int16_t previous = -1;
    uint32_t generation = 0;
    uint8_t flags = 0;
    std::array<uint8_t, numInsertEffects> insertEffectSlots{noEffectSlot, noEffectSlot, noEffectSlot,
                                                            noEffectSlot};
    int32_t eqPosition = eqBeforeEffects; // where the EQ runs in the insert rack
    EqCoefficientBlock eq;
    MixerInputEntry input;
    MixerOutputEntry output;
    std::array<MixerOutputEntry, numSends> sends{};
    float transitionGain = 1.0f;

    /** Output and sends off, no insert effects: nothing routes through the slot any more. */
    void ClearRouting()
    {
        output.SetOff();
        for (MixerOutputEntry& send : sends)
            send.SetOff();
        insertEffectSlots.fill(noEffectSlot);
    }
};

} // namespace Corvane
