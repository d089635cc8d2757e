#pragma once

#include "Object/DatabaseObject.h"
#include "Object/Storable/StorableServerObject.h"
#include "Parameter/Objects/IntParameter.h"
#include "Parameter/Objects/StringParameter.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControl.h"

namespace Corvane
{

/** "Master Control": the settings that a rhythmic step generator applies to all of its lanes at
    once: a master sequence control over the step positions 0 to 63, and the master duration (the
    length of one pass, as a time or as a note length times a multiplier).

    It is stored as its own message inside the generator's, and is a sound-database object of its
    own (data type 13), so it can be saved and recalled as a preset.

    "Master Mode" is kept for stored files but never edited: it is disabled, always written as
    "Master Duration", and reads back through its table.
*/
class RhythmicStepGeneratorMasterControl
    : public StorableServerObject<ZelmProtocolMessage::RhythmicStepGeneratorMasterControl,
                                  DatabaseObject<ServerObject>, true>
{
public:
    static constexpr int32_t databaseType = 13;

    /** loopOnly: the owner's flag that leaves out the sequence's start and end steps. */
    RhythmicStepGeneratorMasterControl(const char* name, bool loopOnly);
    ~RhythmicStepGeneratorMasterControl() override;

    /** {13, 0}. */
    const int32_t* GetDatabaseTypes() override;

    int32_t GetStorageVersion() const override;

    /** The master duration of one voice lane in sub-rate ticks, its modulation applied. */
    int32_t GetMasterDurationForVoice(const ModulationSourceData* voices, int32_t lane);

    void WriteToMessage(ZelmProtocolMessage::RhythmicStepGeneratorMasterControl& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::RhythmicStepGeneratorMasterControl& message) override;

    SequenceControl& GetSequenceControl() { return sequenceControl; }
    StringParameter& GetNameParameter() { return name; }
    IntParameter& GetMasterModeParameter() { return masterMode; }
    IntParameter& GetMasterDurationTimeParameter() { return masterDurationTime; }
    IntParameter& GetMasterDurationNoteParameter() { return masterDurationNote; }
    IntParameter& GetMasterDurationNoteMultiplierParameter() { return masterDurationNoteMultiplier; }

private:
    SequenceControl sequenceControl;
    StringParameter name;
    IntParameter masterMode;
    IntParameter masterDurationTime;
    IntParameter masterDurationNote;
    IntParameter masterDurationNoteMultiplier;
};

} // namespace Corvane
