#pragma once

#include "Object/ServerObject.h"
#include "Parameter/Objects/IntParameter.h"

namespace ZelmProtocolMessage
{
class ArpeggiatorScanZoneParams;
}

namespace Corvane
{

class ModulationSourceData;
struct ArpSettings;

/** The key and velocity window of a standard arpeggiator ("Scan Zone"): keys and velocities outside
    it pass by the arpeggiator to the sound. Bounds are included.

    Not storable on its own: the slot stores it inside its own message.
*/
class ArpeggiatorScanZoneParams : public ServerObject
{
public:
    ArpeggiatorScanZoneParams();

    void WriteToMessage(ZelmProtocolMessage::ArpeggiatorScanZoneParams& message);
    void ReadFromMessage(const ZelmProtocolMessage::ArpeggiatorScanZoneParams& message);

    /** The four bounds, modulated for the channel values' first lane, into the pending settings. */
    void UpdateEngine(ArpSettings& settings, const ModulationSourceData* channelValues);

    IntParameter& GetKeyBottomParameter() { return keyBottom; }
    IntParameter& GetKeyTopParameter() { return keyTop; }
    IntParameter& GetVelocityBottomParameter() { return velocityBottom; }
    IntParameter& GetVelocityTopParameter() { return velocityTop; }

private:
    IntParameter keyBottom;
    IntParameter keyTop;
    IntParameter velocityBottom;
    IntParameter velocityTop;
};

} // namespace Corvane
