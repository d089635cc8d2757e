/*
 * Computes "Key Track", which maps a voice's key onto a piecewise linear curve around three
 * ordered break keys with four slopes. The curve is scaled so that a slope of 1.00 gives 1/60 per
 * key, and the result is clamped to -1..1. A slope past ±12 makes its whole side ±1. Each break
 * key clamps new values between its neighbours once construction is done. An inner slope set to
 * infinite disables the outer key and slope on that side, because the curve never reads them.
 */
#include "SubRate/Modulation/Modulators/KeyTrack.h"

#include <algorithm>

namespace Corvane
{

namespace
{

// Slopes are stored in hundredths: 150 gives 1.5, and the range ends ±1201 give ±12.01, which
// Saturated treats as infinite.
float Slope(IntParameter& parameter)
{
    return static_cast<float>(parameter.GetValue().GetInt()) * 0.01f;
}

int32_t Key(IntParameter& parameter)
{
    return parameter.GetValue().GetInt();
}

// An infinite slope (beyond +-12) decides its whole side.
bool Saturated(float slope, float& value)
{
    if (slope < -12.0f)
        value = -1.0f;
    else if (slope > 12.0f)
        value = 1.0f;
    else
        return false;
    return true;
}

bool IsFinite(int32_t slope)
{
    // The same test as Saturated, on the stored integers: only ±1201 count as infinite.
    return slope >= -1200 && slope <= 1200;
}

} // namespace

KeyTrack::BreakKey::BreakKey(KeyTrack& keyTrack, IntParameter* lowerNeighbour, IntParameter* upperNeighbour)
    : owner(keyTrack)
    , lower(lowerNeighbour)
    , upper(upperNeighbour)
{
}

void KeyTrack::BreakKey::StoreValue(const Value& newValue)
{
    int32_t key = newValue.GetInt();
    // The AddParameter calls set the defaults Low first, so without this flag lowKey's 36 would be
    // clipped against a midKey that does not yet hold its 60.
    if (!owner.keepKeyOrder)
    {
        IntParameter::StoreValue(Value(key));
        return;
    }
    // Example: with Low 36 and High 84, a new Mid of 90 is stored as 84 and a new Mid of 20 as 36.
    if (lower != nullptr)
        key = std::max(key, Key(*lower));
    if (upper != nullptr)
        key = std::min(key, Key(*upper));
    IntParameter::StoreValue(Value(key));
}

KeyTrack::KeyTrack(const Descriptors& descriptors)
    : KeyTrackModulatorBase("Key Track")
    , lowKey(*this, nullptr, &midKey)
    , midKey(*this, &lowKey, &highKey)
    , highKey(*this, &midKey, nullptr)
{
    AddParameter(lowSlope, "Low Slope", descriptors.slope, Value(-100));
    AddParameter(lowKey, "Low Key", descriptors.key, Value(36));
    AddParameter(lowMidSlope, "Low-Mid Slope", descriptors.slope, Value(-100));
    AddParameter(midKey, "Mid Key", descriptors.key, Value(60));
    AddParameter(midHighSlope, "Mid-High Slope", descriptors.slope, Value(100));
    AddParameter(highKey, "High Key", descriptors.key, Value(84));
    AddParameter(highSlope, "High Slope", descriptors.slope, Value(100));
    // From here on every key change keeps the order.
    keepKeyOrder = true;
}

float KeyTrack::ComputeValue(float x)
{
    const auto low = static_cast<float>(Key(lowKey));
    const auto mid = static_cast<float>(Key(midKey));
    const auto high = static_cast<float>(Key(highKey));
    // The mid key is exactly 0 even when an adjacent slope is infinite.
    if (x == mid)
        return 0.0f;

    float y = 0.0f;
    if (x > mid)
    {
        const float inner = Slope(midHighSlope);
        // An infinite inner slope returns ±1 for every key on its side, even one just past mid,
        // before the outer slope is read.
        if (Saturated(inner, y))
            return y;
        if (x <= high)
            y = (x - mid) * inner;
        else
        {
            const float outer = Slope(highSlope);
            if (Saturated(outer, y))
                return y;
            // Past the high key, the inner segment's full rise is added to the outer slope's part.
            // Example: mid 60, high 84, slopes 1.00 and 2.00, key 90 gives 24 + 12 = 36, which
            // scales to 0.6.
            y = (high - mid) * inner + (x - high) * outer;
        }
    }
    else
    {
        const float inner = Slope(lowMidSlope);
        if (Saturated(inner, y))
            return y;
        // Below mid the distance is mid − x, so a negative slope gives lower keys negative values:
        // key 48 at slope −1.00 gives −12, which scales to −0.2.
        if (x >= low)
            y = (mid - x) * inner;
        else
        {
            const float outer = Slope(lowSlope);
            if (Saturated(outer, y))
                return y;
            y = (mid - low) * inner + (low - x) * outer;
        }
    }
    // Scales by 1/60 and clamps, so at slope 1.00 a key 60 or more away from mid reaches ±1.
    return std::clamp(y * 0.016666668f, -1.0f, 1.0f);
}

void KeyTrack::ResetLane(const ModulationSourceData* data, ModulatorBaseSubRateParams* params, int32_t lane)
{
    // Only the lane's low two bits are used, mapping it onto the block's four lanes.
    const auto index = static_cast<size_t>(lane & 3);
    // A nonzero laneActive marks the lane as started, which makes DynamicVoiceModulator's
    // per-block loop skip restarting it.
    params->laneActive[index] = -1;
    const FloatLanes keys = data != nullptr ? data->GetKeyValues() : FloatLanes{};
    params->outputs[0].values[index] = ComputeValue(keys[index]);
    params->outputs[0].auxiliary[index] = 0.0f;
}

void KeyTrack::Process(const ModulationSourceData* data, ModulatorBaseSubRateParams* params,
                       const IntLanes& laneMask)
{
    const FloatLanes keys = data != nullptr ? data->GetKeyValues() : FloatLanes{};
    for (size_t lane = 0; lane < 4; ++lane)
        params->outputs[0].values[lane] = laneMask[lane] != 0 ? ComputeValue(keys[lane]) : 0.0f;
    params->outputs[0].auxiliary = {};
}

void KeyTrack::ChildValueChanged(Object* child, ChangeMode changeMode)
{
    KeyTrackModulatorBase::ChildValueChanged(child, changeMode);
    // When the inner slope is infinite, ComputeValue returns before reading the outer key or
    // slope, so both are disabled; a finite slope enables them again.
    if (child == &lowMidSlope)
    {
        const bool finite = IsFinite(lowMidSlope.GetValue().GetInt());
        lowKey.SetEnabled(finite);
        lowSlope.SetEnabled(finite);
    }
    else if (child == &midHighSlope)
    {
        const bool finite = IsFinite(midHighSlope.GetValue().GetInt());
        highKey.SetEnabled(finite);
        highSlope.SetEnabled(finite);
    }
}

void KeyTrack::WriteToMessage(ZelmProtocolMessage::KeyTrack& message)
{
    lowSlope.CopyToFloatParameterMessage(*message.mutable_low_slope());
    lowKey.CopyToIntParameterMessage(*message.mutable_low_key());
    lowMidSlope.CopyToFloatParameterMessage(*message.mutable_low_mid_slope());
    midKey.CopyToIntParameterMessage(*message.mutable_mid_key());
    midHighSlope.CopyToFloatParameterMessage(*message.mutable_mid_high_slope());
    highKey.CopyToIntParameterMessage(*message.mutable_high_key());
    highSlope.CopyToFloatParameterMessage(*message.mutable_high_slope());
}

void KeyTrack::ReadFromMessage(const ZelmProtocolMessage::KeyTrack& message)
{
    // The keys are read in an order in which the key-order limits never clip a stored key.
    const int32_t storedMid = message.mid_key().value();
    // Example: current keys 36/60/84 and stored keys 10/20/30. Low is 36, which is at least 20, so
    // Low is stored first as 10; Mid can then take 20 without being raised to 36. If the stored
    // keys are in order, the later stores set each key unclipped.
    if (Key(lowKey) >= storedMid)
        lowKey.CopyFromIntParameterMessage(message.low_key());
    if (storedMid >= Key(highKey))
        highKey.CopyFromIntParameterMessage(message.high_key());
    midKey.CopyFromIntParameterMessage(message.mid_key());
    lowKey.CopyFromIntParameterMessage(message.low_key());
    highKey.CopyFromIntParameterMessage(message.high_key());
    lowSlope.CopyFromFloatParameterMessage(message.low_slope());
    lowMidSlope.CopyFromFloatParameterMessage(message.low_mid_slope());
    midHighSlope.CopyFromFloatParameterMessage(message.mid_high_slope());
    highSlope.CopyFromFloatParameterMessage(message.high_slope());
}

} // namespace Corvane
