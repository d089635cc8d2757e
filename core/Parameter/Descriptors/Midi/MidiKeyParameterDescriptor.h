#pragma once

#include "Parameter/BasicParameterDescriptor.h"

namespace Corvane
{

/** MIDI key numbers shown as note names with sharps and an octave, key 60 being "C4".

    Neither text conversion clips: a typed "A9" is 129, and the value 200 shows as "G#15".
*/
class MidiKeyParameterDescriptor : public BasicParameterDescriptor
{
public:
    MidiKeyParameterDescriptor(const char* descriptorName, int32_t minimum, int32_t maximum,
                               bool modulatable);

    /** Note name and octave ("c#4", "C-1"), or a plain key number; 60 when neither reads. */
    Value ConvertTextToValue(const std::string& text) const override;
    std::string ConvertValueToText(const Value& value) const override;
    int32_t GetMaxTextLength() const override;

    /** The name of a key: "C4" for 60, "B-2" for -1. */
    static std::string KeyToText(int32_t key);
    static int32_t TextToKey(const std::string& text);

    /** The note names of one octave, from C, sharps only. */
    static const char* const noteNames[12];

    /** The index of the first note name that the text (trimmed, upper case) begins with, with a
        sharp exactly when the text's second character is '#'; -1 when none.
    */
    static int32_t FindNoteName(const std::string& upperText);
};

} // namespace Corvane
