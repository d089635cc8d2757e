/*
 * Turns a channel's MIDI state and the voices' note data into modulation values, with one
 * ModulationSource subclass per id from 6 to 258. Each GetValue reaches the channel state through
 * GetChannelValues on the data it is given. It falls back to zeros, or to the controller
 * descriptor's default, when there is no data or no value has arrived yet. Raw 7-bit values pass
 * through Unipolar or Bipolar before leaving, and velocities and note numbers are mapped lane by
 * lane. ChannelModulationSources builds every source once, and GetSource maps an id to its source
 * through three contiguous ranges.
 */
#include "SubRate/Modulation/ChannelValues/ChannelModulationSources.h"

#include "Parameter/Descriptors/ControlChange/ControlChangeDescriptorTable.h"
#include "SubRate/Modulation/ChannelValues/ChannelValues.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Corvane
{

namespace
{

// The two halves meet at 64 and the top is exact: 0 -> 0, 64 -> 0.5, 127 -> 1.0.
float Unipolar(float x)
{
    // The scale is 1/128 up to 64 and 1/126 above it, so 32 gives 0.25 and 96 gives 1 - 31/126 =
    // 0.754. Both formulas give 0.5 at 64.
    return x <= 64.0f ? x / 128.0f : 1.0f + (x - 127.0f) * 0.007936508f;
}

// 0 and 1 -> -1.0, 64 -> 0, 127 -> 1.0.
float Bipolar(float x)
{
    // The factor is 1/63, and clamping the offset at -63 sends both 0 and 1 to -1.0. So 32 gives
    // -0.508 and 96 gives 0.508.
    return std::max(x - 64.0f, -63.0f) * 0.015873017f;
}

// Null data gives null, and every caller reads null as having no channel.
const ChannelValues* ChannelOf(const ModulationSourceData* data)
{
    return data != nullptr ? data->GetChannelValues() : nullptr;
}

// Maps each integer lane through convert, looping over the float lanes' size.
template <typename Convert> FloatLanes PerLane(const IntLanes& values, Convert convert)
{
    FloatLanes lanes{};
    for (size_t lane = 0; lane < lanes.size(); ++lane)
        lanes[lane] = convert(values[lane]);
    return lanes;
}

// Poly pressures arrive on the 0 to 127 scale and leave through Unipolar, lane by lane.
FloatLanes PolyPressure(const ModulationSourceData& data)
{
    FloatLanes lanes = data.GetPolyPressures();
    for (float& lane : lanes)
        lane = Unipolar(lane);
    return lanes;
}

// 0.003662 at the bottom, rising as the cube of the velocity to exactly 1.0 at 127.
const std::array<float, 128>& ExpVelocityTable()
{
    // The lambda runs once, on the first call, to fill this function-local static. Each entry
    // samples the cube at the velocity's centre, x = (v + 0.5) / 127.5. For v = 64, x = 0.5059 and
    // the entry is 0.003656 + 0.996344 * 0.1295 = 0.1326. Velocities 0 to 2 share the floor of
    // 0.003662, and entry 127 is set to exactly 1.0 after the loop.
    static const std::array<float, 128> table = []
    {
        std::array<float, 128> entries{};
        for (size_t velocity = 0; velocity < entries.size(); ++velocity)
        {
            const double x = (static_cast<double>(velocity) + 0.5) / 127.5;
            entries[velocity] =
                velocity <= 2 ? 0.003662f : static_cast<float>(0.003656 + 0.996344 * x * x * x);
        }
        entries[127] = 1.0f;
        return entries;
    }();
    return table;
}

} // namespace

//==============================================================================
ModulationSourceMidiCC::ModulationSourceMidiCC(uint8_t controllerNumber)
    : ModulationSource("")
    , controller(controllerNumber)
{
}

void ModulationSourceMidiCC::SetNameText(std::string text)
{
    // The text is stored in the member first, so the c_str pointer handed to SetName refers to
    // storage owned by this source, not by the argument.
    nameText = std::move(text);
    SetName(nameText.c_str());
}

bool ModulationSourceMidiCC::HasValue(const ModulationSourceData* data)
{
    const ChannelValues* channel = ChannelOf(data);
    // Null data, or data without channel values, counts as having no value.
    return channel != nullptr && channel->HasReceivedController(controller);
}

bool ModulationSourceMidiCC::GetReceivedValue(const ModulationSourceData* data, float& value) const
{
    const ChannelValues* channel = ChannelOf(data);
    // Numbers above 127 answer false before the channel is queried. A controller that was never
    // received leaves value untouched and answers false.
    if (controller > 127 || channel == nullptr || !channel->HasReceivedController(controller))
        return false;
    value = channel->GetControllerValue(controller);
    return true;
}

ModulationSourceMidiUnipolarCC::ModulationSourceMidiUnipolarCC(uint8_t controllerNumber)
    : ModulationSourceMidiCC(controllerNumber)
{
    // The listed controllers get a label with a role name; any other controller gets a numbered
    // one, for example 7 gives "CC 7 (+)".
    const int number = controllerNumber;
    switch (number)
    {
    case 1:
        SetNameText("CC 1: JS +Y");
        break;
    case 2:
        SetNameText("CC 2: JS -Y");
        break;
    case 4:
        SetNameText("CC 4: Pedal");
        break;
    case 11:
        SetNameText("CC 11: Expression");
        break;
    case 64:
        SetNameText("CC 64: Damper");
        break;
    case 65:
        SetNameText("CC 65: Portamento");
        break;
    case 66:
        SetNameText("CC 66: Sostenuto");
        break;
    case 67:
        SetNameText("CC 67: Soft Pedal");
        break;
    default:
        SetNameText("CC " + std::to_string(number) + " (+)");
        break;
    }
}

FloatLanes ModulationSourceMidiUnipolarCC::GetValue(const ModulationSourceData* data, int32_t)
{
    float value = 0.0f;
    // Until the channel has received the controller, the descriptor table's unipolar default is
    // returned in every lane.
    if (GetReceivedValue(data, value))
        return AllLanes(Unipolar(value));
    return AllLanes(
        ControlChangeDescriptorTable::GetInstance()->GetEntry(GetController()).defaultUnipolarValue);
}

ModulationSourceMidiBipolarCC::ModulationSourceMidiBipolarCC(uint8_t controllerNumber)
    : ModulationSourceMidiCC(controllerNumber)
{
    const int number = controllerNumber;
    // Only controller 16 gets a named label; the rest are numbered.
    SetNameText(number == 16 ? "CC 16 (+/-): Ribbon" : "CC " + std::to_string(number) + " (+/-)");
}

FloatLanes ModulationSourceMidiBipolarCC::GetValue(const ModulationSourceData* data, int32_t)
{
    float value = 0.0f;
    // Until the controller arrives, the descriptor table's bipolar default is returned.
    if (GetReceivedValue(data, value))
        return AllLanes(Bipolar(value));
    return AllLanes(
        ControlChangeDescriptorTable::GetInstance()->GetEntry(GetController()).defaultBipolarValue);
}

//==============================================================================
ModulationSourceMidiPitchBend::ModulationSourceMidiPitchBend()
    : ModulationSource("JS X/Pitch Bend")
{
}

FloatLanes ModulationSourceMidiPitchBend::GetValue(const ModulationSourceData* data, int32_t)
{
    const ChannelValues* channel = ChannelOf(data);
    // Without a channel the bend reads 0, the centre position.
    return AllLanes(channel != nullptr ? channel->GetPitchBend() : 0.0f);
}

ModulationSourceMidiPitchBendPlus::ModulationSourceMidiPitchBendPlus()
    : ModulationSource("JS X/Pitch Bend +")
{
}

FloatLanes ModulationSourceMidiPitchBendPlus::GetValue(const ModulationSourceData* data, int32_t)
{
    const ChannelValues* channel = ChannelOf(data);
    // Negative bend is cut to 0. A bend of -0.4 gives 0 here and 0.4 from the minus source.
    return AllLanes(channel != nullptr ? std::max(channel->GetPitchBend(), 0.0f) : 0.0f);
}

ModulationSourceMidiPitchBendMinus::ModulationSourceMidiPitchBendMinus()
    : ModulationSource("JS X/Pitch Bend -")
{
}

FloatLanes ModulationSourceMidiPitchBendMinus::GetValue(const ModulationSourceData* data, int32_t)
{
    const ChannelValues* channel = ChannelOf(data);
    return AllLanes(channel != nullptr ? std::max(-channel->GetPitchBend(), 0.0f) : 0.0f);
}

ModulationSourceMidiAftertouch::ModulationSourceMidiAftertouch()
    : ModulationSource("Aftertouch")
{
}

FloatLanes ModulationSourceMidiAftertouch::GetValue(const ModulationSourceData* data, int32_t)
{
    const ChannelValues* channel = ChannelOf(data);
    if (channel == nullptr)
        return {};
    // A preference of 0 gives zeros, 2 gives poly pressure, 3 gives the sum, and 1 or any other
    // value gives channel pressure in every lane.
    switch (channel->GetAftertouchSource())
    {
    case 0:
        return {};
    case 2:
        return PolyPressure(*data);
    case 3:
    {
        // Not clamped: full channel and full poly pressure reach 2.0.
        FloatLanes lanes = PolyPressure(*data);
        // Channel pressure is converted once and added to each lane, so channel 127 with poly 64
        // gives 1.5.
        const float channelPressure = Unipolar(channel->GetChannelPressure());
        for (float& lane : lanes)
            lane += channelPressure;
        return lanes;
    }
    default:
        return AllLanes(Unipolar(channel->GetChannelPressure()));
    }
}

ModulationSourceMidiPolyAftertouch::ModulationSourceMidiPolyAftertouch()
    : ModulationSource("Poly Aftertouch")
{
}

FloatLanes ModulationSourceMidiPolyAftertouch::GetValue(const ModulationSourceData* data, int32_t)
{
    // Needs only poly pressures, not ChannelValues, so any non-null data serves.
    return data != nullptr ? PolyPressure(*data) : FloatLanes{};
}

template <bool (ChannelValues::*Flag)() const>
ModulationSourceChannelFlag<Flag>::ModulationSourceChannelFlag(const char* sourceName)
    : ModulationSource(sourceName)
{
}

template <bool (ChannelValues::*Flag)() const>
FloatLanes ModulationSourceChannelFlag<Flag>::GetValue(const ModulationSourceData* data, int32_t)
{
    const ChannelValues* channel = ChannelOf(data);
    // The member pointer picks which ChannelValues flag this instantiation reads; no channel reads
    // as off.
    return AllLanes(channel != nullptr && (channel->*Flag)() ? 1.0f : 0.0f);
}

using ModulationSourceGate = ModulationSourceChannelFlag<&ChannelValues::IsGateOn>;
using ModulationSourceGatePlusDamper = ModulationSourceChannelFlag<&ChannelValues::IsGatePlusDamperOn>;
using ModulationSourceNoteOnTrigger = ModulationSourceChannelFlag<&ChannelValues::IsNoteOnTriggerSet>;
using ModulationSourceNoteOnTriggerPlusDamper =
    ModulationSourceChannelFlag<&ChannelValues::IsNoteOnTriggerPlusDamperSet>;

ModulationSourceNoteNumber::ModulationSourceNoteNumber()
    : ModulationSource("Note Number")
{
}

FloatLanes ModulationSourceNoteNumber::GetValue(const ModulationSourceData* data, int32_t)
{
    if (data == nullptr)
        return {};
    // The scale is 1/60 around note 60, so note 72 gives 0.2 and note 127 about 1.117.
    return PerLane(data->GetNoteNumbers(),
                   [](int32_t note) { return static_cast<float>(note - 60) * 0.016666668f; });
}

ModulationSourceVelocity::ModulationSourceVelocity()
    : ModulationSource("Velocity")
{
}

FloatLanes ModulationSourceVelocity::GetValue(const ModulationSourceData* data, int32_t)
{
    if (data == nullptr)
        return {};
    // For example, velocity 100 gives 1 - 27/126 = 0.786.
    return PerLane(data->GetVelocities(),
                   [](int32_t velocity) { return Unipolar(static_cast<float>(velocity)); });
}

ModulationSourceReleaseVelocity::ModulationSourceReleaseVelocity()
    : ModulationSource("Release Velocity")
{
}

FloatLanes ModulationSourceReleaseVelocity::GetValue(const ModulationSourceData* data, int32_t)
{
    if (data == nullptr)
        return {};
    // Doubled Unipolar, so release velocity 32 gives 0.5 and 64 gives 1.0.
    return PerLane(data->GetReleaseVelocities(),
                   [](int32_t velocity) { return 2.0f * Unipolar(static_cast<float>(velocity)); });
}

ModulationSourceExpVelocity::ModulationSourceExpVelocity()
    : ModulationSource("Exp.Velocity")
{
}

float ModulationSourceExpVelocity::GetTableEntry(int32_t velocity)
{
    // Clamping keeps the index inside the table: -5 reads entry 0 and 200 reads entry 127.
    return ExpVelocityTable()[static_cast<size_t>(std::clamp(velocity, 0, 127))];
}

FloatLanes ModulationSourceExpVelocity::GetValue(const ModulationSourceData* data, int32_t)
{
    if (data == nullptr)
        return {};
    return PerLane(data->GetVelocities(), [](int32_t velocity) { return GetTableEntry(velocity); });
}

//==============================================================================
ChannelModulationSources::NoteCount::NoteCount()
    : ModulationSource("Program Note Count")
{
}

FloatLanes ChannelModulationSources::NoteCount::GetValue(const ModulationSourceData* data, int32_t)
{
    const ChannelValues* channel = ChannelOf(data);
    // Without channel values the count is 0.
    return CountLanes(channel != nullptr ? channel->GetNumHeldNotes() : 0);
}

ChannelModulationSources::VoiceCount::VoiceCount()
    : ModulationSource("Program Voice Count")
{
}

FloatLanes ChannelModulationSources::VoiceCount::GetValue(const ModulationSourceData* data, int32_t)
{
    // Read straight from the data, so any ModulationSourceData works, not only ChannelValues.
    return CountLanes(data != nullptr ? data->GetTrackSoundingNoteCount() : 0);
}

ChannelModulationSources::ChannelModulationSources()
{
    // Controllers 1 to 119 go into both vectors in order, so index i in each holds controller i +
    // 1.
    for (int controller = 1; controller <= 119; ++controller)
    {
        unipolar.push_back(
            std::make_unique<ModulationSourceMidiUnipolarCC>(static_cast<uint8_t>(controller)));
        bipolar.push_back(std::make_unique<ModulationSourceMidiBipolarCC>(static_cast<uint8_t>(controller)));
    }
    // This push order must match the ids 244 to 258 that GetSource assumes, from 244 pitch bend
    // through 258 release velocity. Inserting or reordering a line shifts every later id.
    plain.push_back(std::make_unique<ModulationSourceMidiPitchBend>());
    plain.push_back(std::make_unique<ModulationSourceMidiPitchBendPlus>());
    plain.push_back(std::make_unique<ModulationSourceMidiPitchBendMinus>());
    plain.push_back(std::make_unique<ModulationSourceMidiAftertouch>());
    plain.push_back(std::make_unique<ModulationSourceMidiPolyAftertouch>());
    plain.push_back(std::make_unique<ModulationSourceGate>("Gate"));
    plain.push_back(std::make_unique<ModulationSourceGatePlusDamper>("Gate + Damper"));
    plain.push_back(std::make_unique<ModulationSourceNoteOnTrigger>("Note-On Trigger"));
    plain.push_back(std::make_unique<ModulationSourceNoteOnTriggerPlusDamper>("Note-On Trigger + Damper"));
    plain.push_back(std::make_unique<NoteCount>());
    plain.push_back(std::make_unique<VoiceCount>());
    plain.push_back(std::make_unique<ModulationSourceNoteNumber>());
    plain.push_back(std::make_unique<ModulationSourceVelocity>());
    plain.push_back(std::make_unique<ModulationSourceExpVelocity>());
    plain.push_back(std::make_unique<ModulationSourceReleaseVelocity>());
}

ChannelModulationSources& ChannelModulationSources::GetInstance()
{
    // A function static: built once, safely when two threads ask first at once.
    static ChannelModulationSources instance;
    return instance;
}

ModulationSource* ChannelModulationSources::GetSource(int32_t id)
{
    // Each range subtracts its first id: id 6 is unipolar controller 1, id 124 is controller 119,
    // id 125 is bipolar controller 1, and id 244 is the first plain source. The range widths equal
    // the vector sizes of 119, 119 and 15.
    if (id >= 6 && id <= 124)
        return unipolar[static_cast<size_t>(id - 6)].get();
    if (id >= 125 && id <= 243)
        return bipolar[static_cast<size_t>(id - 125)].get();
    if (id >= 244 && id <= 258)
        return plain[static_cast<size_t>(id - 244)].get();
    return nullptr;
}

} // namespace Corvane
