#pragma once

#include "Parameter/Objects/IntParameter.h"
#include "SubRate/Components/Modulator/KeyTrack/KeyTrack.pb.h"
#include "SubRate/Modulation/Modulators/KeyTrackModulatorBase.h"

namespace Corvane
{

/** The block of a key track: the base block, nothing added. */
struct KeyTrackSubRateParams : ModulatorBaseSubRateParams
{
};

/** "Key Track": each voice's key along a curve of three break keys (Low, Mid, High, kept in that
    order) and four slopes in hundredths, where the ends of the slope range are infinite slopes. The
    value is 0 at the mid key and reaches +-1.0 sixty keys away at slope 1.00.
*/
class KeyTrack : public KeyTrackModulatorBase<ZelmProtocolMessage::KeyTrack, KeyTrackSubRateParams>
{
public:
    /** The static descriptors of the parameters; the owners pass the shared ones. */
    struct Descriptors
    {
        ParameterDescriptor* slope = nullptr; // "KeyTrack Slope", -1201 to 1201
        ParameterDescriptor* key = nullptr;   // "Non-Modulatable Standard Midi Key"
    };

    explicit KeyTrack(const Descriptors& descriptors);

    void Process(const ModulationSourceData* data, ModulatorBaseSubRateParams* params,
                 const IntLanes& laneMask) override;
    void ResetLane(const ModulationSourceData* data, ModulatorBaseSubRateParams* params,
                   int32_t lane) override;

    /** The curve's value for a key, -1.0 to 1.0. */
    float ComputeValue(float key);

    void WriteToMessage(ZelmProtocolMessage::KeyTrack& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::KeyTrack& message) override;

    IntParameter& GetLowSlope() { return lowSlope; }
    IntParameter& GetLowKey() { return lowKey; }
    IntParameter& GetLowMidSlope() { return lowMidSlope; }
    IntParameter& GetMidKey() { return midKey; }
    IntParameter& GetMidHighSlope() { return midHighSlope; }
    IntParameter& GetHighKey() { return highKey; }
    IntParameter& GetHighSlope() { return highSlope; }

protected:
    void ChildValueChanged(Object* child, ChangeMode changeMode) override;

private:
    /** A break key that keeps Low <= Mid <= High: a new value beyond a neighbour stops at it. */
    class BreakKey : public IntParameter
    {
    public:
        BreakKey(KeyTrack& owner, IntParameter* lowerNeighbour, IntParameter* upperNeighbour);
        void StoreValue(const Value& newValue) override;

    private:
        KeyTrack& owner;
        IntParameter* lower;
        IntParameter* upper;
    };

    IntParameter lowSlope;
    BreakKey lowKey;
    IntParameter lowMidSlope;
    BreakKey midKey;
    IntParameter midHighSlope;
    BreakKey highKey;
    IntParameter highSlope;
    bool keepKeyOrder = false;
};

} // namespace Corvane
