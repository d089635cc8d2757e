#pragma once

#include <Poco/UUID.h>

#include <string>

namespace ZelmProtocolMessage
{
class Effect;
class VoiceModelPatch;
} // namespace ZelmProtocolMessage

namespace Corvane
{

/** The types of stored effects and voice-model patches, including records of the earlier layout.

    Such a record has no type_uuid; it stored its type's parameter message under an undeclared field
    whose number names the type. The first such field in stored order whose number the type's table
    knows decides; without one the type is number 0 and the data is empty.
*/

/** The factory effect UUID an earlier effect record names. */
Poco::UUID GetLegacyEffectTypeUuid(const ZelmProtocolMessage::Effect& message);

/** The parameter bytes of an earlier effect record. */
std::string GetLegacyEffectData(const ZelmProtocolMessage::Effect& message);

/** The effect's algorithm: its type_uuid when it has one (bytes that are no UUID give the nil UUID,
    which no algorithm has), else the algorithm of the earlier layout.
*/
Poco::UUID GetEffectAlgorithmUuid(const ZelmProtocolMessage::Effect& message);

/** The factory voice-model UUID an earlier patch record names. */
Poco::UUID GetLegacyVoiceModelTypeUuid(const ZelmProtocolMessage::VoiceModelPatch& message);

/** The parameter bytes of an earlier patch record. */
std::string GetLegacyVoiceModelData(const ZelmProtocolMessage::VoiceModelPatch& message);

/** The patch's model: its type_uuid when it has one (bytes that are no UUID give the nil UUID, which
    no model has), else the model of the earlier layout.
*/
Poco::UUID GetVoiceModelTypeUuid(const ZelmProtocolMessage::VoiceModelPatch& message);

} // namespace Corvane
