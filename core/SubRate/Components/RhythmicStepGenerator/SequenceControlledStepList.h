#pragma once

#include "SubRate/Components/RhythmicStepGenerator/SequenceControl.h"

#include <cstdint>

namespace Corvane
{

class ModulationSourceData;
class ServerObject;

/** The mix-in of a lane's step list: the list's steps are walked per voice by the lane's sequence
    control, which the step operations here ask.
*/
class SequenceControlledStepList
{
public:
    virtual ~SequenceControlledStepList() = default;

    virtual void SetFlag(bool value) { flag = value; }

    /** The step list as a server object. */
    virtual ServerObject* GetStepListObject() = 0;

    int32_t GetCurrentStep(ModulationSourceData* voices, int32_t voiceIndex, void* voiceData)
    {
        return sequenceControl != nullptr
                   ? sequenceControl->GetCurrentStep(*this, voices, voiceIndex, voiceData)
                   : 0;
    }

    int32_t DrawAllowedStep(ModulationSourceData* voices, int32_t voiceIndex, void* voiceData)
    {
        return sequenceControl != nullptr
                   ? sequenceControl->DrawAllowedStep(*this, voices, voiceIndex, voiceData)
                   : 0;
    }

    void SetStepForVoice(ModulationSourceData* voices, int32_t voiceIndex, void* voiceData, int32_t stepIndex)
    {
        if (sequenceControl != nullptr)
            sequenceControl->SetStepForVoice(*this, voices, voiceIndex, voiceData, stepIndex);
    }

    void ResetStepForVoice(ModulationSourceData* voices, int32_t voiceIndex, void* voiceData)
    {
        if (sequenceControl != nullptr)
            sequenceControl->ResetStepForVoice(*this, voices, voiceIndex, voiceData);
    }

    bool GetFlag() const { return flag; }
    SequenceControl* GetSequenceControl() const { return sequenceControl; }
    void SetSequenceControl(SequenceControl* control) { sequenceControl = control; }
    void* GetVoiceContext() const { return voiceContext; }
    void SetVoiceContext(void* context) { voiceContext = context; }

private:
    bool flag = false;
    SequenceControl* sequenceControl = nullptr;
    void* voiceContext = nullptr;
};

} // namespace Corvane
