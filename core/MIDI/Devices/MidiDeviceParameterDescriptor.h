#pragma once

#include "Object/ChangeBroadcaster.h"
#include "Parameter/IntParameterDescriptor.h"

#include <string>
#include <vector>

namespace Corvane
{

class MidiDeviceType;

/** The ports of a MIDI device type as the values of a parameter: the value is the index of a port
    in the type's input list (isInput 1) or output list (isInput 0), and -1 is "None". Texts and the
    stored form are the port names, so that a stored choice survives a change of the list; a name
    that is no longer listed reads back as -1.

    Each device type owns one of each and tells it when its lists change; the descriptor then tells
    its own listeners. Without a type it offers only "None".
*/
template <int isInput>
class MidiDeviceParameterDescriptor : public IntParameterDescriptor, public ChangeListener
{
public:
    /** The name is not copied: pass a text that outlives the descriptor. */
    MidiDeviceParameterDescriptor(const char* descriptorName, MidiDeviceType* deviceType);

    /** Stops listening to the type. */
    ~MidiDeviceParameterDescriptor() override;

    int32_t GetMinInt() const override;

    /** The number of ports less one. */
    int32_t GetMaxInt() const override;

    /** "None" for a negative value; the port name within the list; the empty text beyond it. A
        value that is not an integer counts as index 0.
    */
    std::string ConvertValueToText(const Value& value) const override;

    /** The index of the first port of that name, -1 when none. */
    Value ConvertTextToValue(const std::string& text) const override;

    /** The text of the value: ports are stored by name. */
    Value ConvertValueToStorage(const Value& value) const override;

    /** The index of the stored name (a value that is not text reads as the empty text), -1 when
        none.
    */
    Value ConvertValueFromStorage(const Value& storedValue) const override;

    /** The type's lists changed: the descriptor's listeners hear it. */
    void ChangeListenerCallback(ChangeBroadcaster* source) override;

    /** The list offered without a type: empty. */
    static const std::vector<std::string>& GetEmptyNameList();

private:
    int32_t IndexOf(const std::string& portName) const;

    MidiDeviceType* const deviceType;
};

extern template class MidiDeviceParameterDescriptor<0>;
extern template class MidiDeviceParameterDescriptor<1>;

} // namespace Corvane
