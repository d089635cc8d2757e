#pragma once

#include "Object/Storable/StorableServerObject.h"
#include "SubRate/Components/Modulator/EG/EG.pb.h"
#include "SubRate/Components/Modulator/EG/EGBase.h"

namespace Corvane
{

/** "EG": the general envelope, a start level and four stages (attack, decay, slope, release) with a
    time, curve and level each, every one of them shown and stored. The modulator slots build it
    bipolar and with "Release Level".
*/
class GeneralEG : public StorableServerObject<ZelmProtocolMessage::EG, EGBase, false>
{
public:
    /** updateInterval: blocks per tick (1 in the modulator lists); withNoteOnSwitch for voice slots. */
    GeneralEG(int32_t updateInterval, bool withNoteOnSwitch, const char* objectName = "EG",
              bool bipolar = true, bool withReleaseLevel = true,
              const Descriptors& descriptors = DefaultDescriptors());

    /** The engine's reset, then levels 100, 0, 0, 0 without modulations. */
    void ResetToDefaults() override;

    /** Always four stages; the fourth without its level when "Release Level" is not shown. */
    void WriteToMessage(ZelmProtocolMessage::EG& message) override;

    /** Defaults first; stages beyond the fourth are ignored, missing ones become 0 without
        modulations.
    */
    void ReadFromMessage(const ZelmProtocolMessage::EG& message) override;

    bool HasReleaseLevel() const { return releaseLevelShown; }

private:
    bool releaseLevelShown;
};

} // namespace Corvane
