#pragma once

#include <google/protobuf/message.h>
#include <google/protobuf/unknown_field_set.h>

#include <string>

namespace Corvane
{

/** Lookups over the fields a message kept when it was parsed although its schema does not declare
    them: records of an earlier layout keep their contents there. Fields are searched in stored order.
*/

/** The first undeclared field whose number satisfies the predicate, or none. */
template <typename Predicate>
const google::protobuf::UnknownField* FindUnknownField(const google::protobuf::Message& message,
                                                       Predicate predicate)
{
    const google::protobuf::UnknownFieldSet& fields = message.GetReflection()->GetUnknownFields(message);
    for (int i = 0; i < fields.field_count(); ++i)
        if (predicate(fields.field(i).number()))
            return &fields.field(i);
    return nullptr;
}

/** That field's number, or -1. */
template <typename Predicate>
int GetUnknownFieldNumber(const google::protobuf::Message& message, Predicate predicate)
{
    const google::protobuf::UnknownField* field = FindUnknownField(message, predicate);
    return field != nullptr ? field->number() : -1;
}

/** That field's length-delimited content, or an empty text (also for a field of another wire type). */
template <typename Predicate>
std::string GetUnknownFieldText(const google::protobuf::Message& message, Predicate predicate)
{
    const google::protobuf::UnknownField* field = FindUnknownField(message, predicate);
    return field != nullptr && field->type() == google::protobuf::UnknownField::TYPE_LENGTH_DELIMITED
               ? field->length_delimited()
               : std::string();
}

} // namespace Corvane
