#pragma once

// Stored-parameter builders and message round trips for the tests of the step kinds.

#include "Parameter/ParameterValue.pb.h"

#include <string>

namespace StepTesting
{

inline ZelmProtocolMessage::FloatParameter Float(float value)
{
    ZelmProtocolMessage::FloatParameter parameter;
    parameter.set_value(value);
    return parameter;
}

inline ZelmProtocolMessage::IntParameter Int(int32_t value)
{
    ZelmProtocolMessage::IntParameter parameter;
    parameter.set_value(value);
    return parameter;
}

inline ZelmProtocolMessage::BoolParameter Bool(bool value)
{
    ZelmProtocolMessage::BoolParameter parameter;
    parameter.set_value(value);
    return parameter;
}

/** The step's message as its own write makes it. */
template <typename Message, typename Step> Message Written(Step& step)
{
    Message message;
    step.WriteToMessage(message);
    return message;
}

/** Reads the message into the step through its buffer form, as a stored step is read. */
template <typename Step, typename Message> bool ReadBytes(Step& step, const Message& message)
{
    return step.ReadFromBuffer(message.SerializeAsString());
}

template <typename Parameter> int32_t IntOf(Parameter& parameter)
{
    return parameter.GetValue().GetInt();
}

} // namespace StepTesting
