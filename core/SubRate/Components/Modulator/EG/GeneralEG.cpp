/*
 * Builds, resets and stores the general four-stage envelope. The constructor registers the stage
 * parameters and applies the defaults. The message methods then map the start level, each of the
 * four stage records (time, curve and level) and the trigger to and from the protocol message.
 * Both directions skip the release record's level when the release level is not shown, so a
 * message written here always reads back the same way.
 */
#include "SubRate/Components/Modulator/EG/GeneralEG.h"

#include <algorithm>

namespace Corvane
{

GeneralEG::GeneralEG(int32_t updateInterval, bool withNoteOnSwitch, const char* objectName, bool bipolar,
                     bool withReleaseLevel, const Descriptors& descriptors)
    : StorableServerObject(objectName, updateInterval, bipolar, withNoteOnSwitch, descriptors)
    , releaseLevelShown(withReleaseLevel)
{
    RegisterStageParameters(withReleaseLevel);
    // The qualified call names this class's reset. During construction a derived override would
    // not run in any case.
    GeneralEG::ResetToDefaults();
}

void GeneralEG::ResetToDefaults()
{
    EGBase::ResetToDefaults();
    // Record 0, the attack, starts at level 100. The decay, slope and release levels start at 0.
    const int32_t levels[] = {100, 0, 0, 0};
    for (int32_t record = 0; record < 4; ++record)
        SetWithoutModulation(GetStageRecord(record).level, levels[record]);
}

void GeneralEG::WriteToMessage(ZelmProtocolMessage::EG& message)
{
    GetStartLevelParameter().CopyToFloatParameterMessage(*message.mutable_start_level_signed_percent());
    for (int32_t record = 0; record < 4; ++record)
    {
        StageRecord& stage = GetStageRecord(record);
        ZelmProtocolMessage::EG::EGStage& stored = *message.add_stage();
        stage.time.CopyToFloatParameterMessage(*stored.mutable_time_seconds());
        stage.curve.CopyToFloatParameterMessage(*stored.mutable_curve());
        if (record != releaseRecord || releaseLevelShown)
            stage.level.CopyToFloatParameterMessage(*stored.mutable_level_signed_percent());
    }
    GetTrigger().WriteToMessage(*message.mutable_trigger());
}

void GeneralEG::ReadFromMessage(const ZelmProtocolMessage::EG& message)
{
    // Resetting first returns every parameter to its default before the message's values go in,
    // including parameters this method never reads.
    ResetToDefaults();
    GetStartLevelParameter().CopyFromFloatParameterMessage(message.start_level_signed_percent());
    // A message with six stages reads only four. A message with two reads two, and the loop below
    // then zeroes records 2 and 3.
    const int32_t stored = std::min(message.stage_size(), 4);
    for (int32_t record = 0; record < stored; ++record)
    {
        StageRecord& stage = GetStageRecord(record);
        const ZelmProtocolMessage::EG::EGStage& entry = message.stage(record);
        stage.time.CopyFromFloatParameterMessage(entry.time_seconds());
        stage.curve.CopyFromFloatParameterMessage(entry.curve());
        if (record != releaseRecord || releaseLevelShown)
            stage.level.CopyFromFloatParameterMessage(entry.level_signed_percent());
    }
    for (int32_t record = stored; record < 4; ++record)
    {
        StageRecord& stage = GetStageRecord(record);
        SetWithoutModulation(stage.time, 0);
        SetWithoutModulation(stage.curve, 0);
        SetWithoutModulation(stage.level, 0);
    }
    GetTrigger().ReadFromMessage(message.trigger());
}

} // namespace Corvane
