#pragma once

#include "Bank/VoiceVariationSettings.pb.h"
#include "Object/ServerObject.h"
#include "Parameter/Objects/IntParameter.h"

#include <cstdint>

namespace Corvane
{

/** "Voice Variation" of a patch: how much each voice's sound varies from the others, as a master
    amount (0 to 200 %) and one amount per area (0 to 100 % each). The voice modulators scale their
    variation by the master amount times their area's.

    The settings are stored inside the patch's message. Older files kept the master amount on a half
    scale and had no pitch, amp and LFO amounts; reading them doubles the master and takes 100 % for
    the missing amounts.
*/
class VoiceVariationSettings : public ServerObject
{
public:
    VoiceVariationSettings();

    void WriteToMessage(ZelmProtocolMessage::VoiceVariationSettings& message);
    void ReadFromMessage(const ZelmProtocolMessage::VoiceVariationSettings& message);

    IntParameter& GetMaster() { return master; }
    IntParameter& GetPitch() { return pitch; }
    IntParameter& GetOscillator() { return oscillator; }
    IntParameter& GetFilter() { return filter; }
    IntParameter& GetAmp() { return amp; }
    IntParameter& GetEnvelope() { return envelope; }
    IntParameter& GetLfo() { return lfo; }
    IntParameter& GetPortamento() { return portamento; }

private:
    IntParameter master;
    IntParameter pitch;
    IntParameter oscillator;
    IntParameter filter;
    IntParameter amp;
    IntParameter envelope;
    IntParameter lfo;
    IntParameter portamento;
};

} // namespace Corvane
