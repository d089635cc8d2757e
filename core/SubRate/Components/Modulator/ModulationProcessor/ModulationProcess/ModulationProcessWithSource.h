#pragma once

#include "Parameter/Objects/IntParameter.h"
#include "Parameter/Signal/ModulationSourceIds.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/TypedModulationProcess.h"
#include "SubRate/Modulation/Routing/ModulationSourceSelector.h"

namespace Corvane
{

/** The shape of the processes that combine their input with one source ("Scale" and "Sum"): an
    amount for the input, the source and an amount for the source, both amounts initially 100 %.
*/
template <typename Message> class ModulationProcessWithSource : public TypedModulationProcess<Message>
{
public:
    /** Whether the source differs from voice to voice. */
    bool UsesVoiceSources() override { return ModulationSourceIds::IsVoiceSource(source.GetSourceId()); }

    IntParameter& GetMainInputAmountParameter() { return mainInputAmount; }
    ModulationSourceSelector& GetSource() { return source; }
    IntParameter& GetSourceAmountParameter() { return sourceAmount; }

protected:
    /** The source resolves in the slot's modulation scope, and gets a row of its matrix. */
    ModulationProcessWithSource(ServerObject* slot, const char* sourceName, const char* amountName,
                                ParameterDescriptor* amountDescriptor)
        : TypedModulationProcess<Message>("")
        , source(ModulationProcessBase::ScopeOf(slot))
    {
        this->AddParameter(mainInputAmount, "Main Input Amount", amountDescriptor, Value(fullAmount));
        this->AddSourceSelector(source, sourceName);
        this->AddParameter(sourceAmount, amountName, amountDescriptor, Value(fullAmount));
    }

    /** An amount as a factor: hundredths of a percent, so 10000 is 1.0. */
    static float Factor(IntParameter& amount) { return static_cast<float>(amount.GetIntValue()) * 0.0001f; }

    /** Each lane of the output as combine(the source's lane times its factor, the input's factor,
        the input's lane): the kinds differ only in that last step.
    */
    template <typename Combine>
    void CombineLanes(FloatLanes& output, const FloatLanes& input, const ModulationSourceData* data,
                      Combine combine)
    {
        const FloatLanes s = this->ReadSource(source, data);
        const float sourceFactor = Factor(sourceAmount);
        const float inputFactor = Factor(mainInputAmount);
        for (size_t lane = 0; lane < 4; ++lane)
            output[lane] = combine(sourceFactor * s[lane], inputFactor, input[lane]);
    }

    /** The three stored fields. Each kind's message names the source and its amount after the kind,
        so the kind hands over its own members of them.
    */
    void WriteFields(Message& message, ZelmProtocolMessage::ModulationSource& storedSource,
                     void (Message::*setStoredSourceAmount)(float))
    {
        message.set_main_input_amount_signed_percent(this->GetStoredFloat(mainInputAmount));
        source.WriteToMessage(storedSource);
        (message.*setStoredSourceAmount)(this->GetStoredFloat(sourceAmount));
    }

    void ReadFields(const Message& message, const ZelmProtocolMessage::ModulationSource& storedSource,
                    float storedSourceAmount)
    {
        this->SetFromStoredFloat(mainInputAmount, message.main_input_amount_signed_percent());
        source.ReadFromMessage(storedSource, 0);
        this->SetFromStoredFloat(sourceAmount, storedSourceAmount);
    }

    static constexpr int32_t fullAmount = 10000;

    IntParameter mainInputAmount;
    ModulationSourceSelector source;
    IntParameter sourceAmount;
};

} // namespace Corvane
