#pragma once

#include "SubRate/Modulation/Routing/ModulationSource.h"

#include <memory>
#include <string>
#include <vector>

namespace Corvane
{

class ChannelValues;

/** A MIDI controller of the channel as a source; the controller number is 1 to 119. */
class ModulationSourceMidiCC : public ModulationSource
{
public:
    explicit ModulationSourceMidiCC(uint8_t controllerNumber);

    /** Whether the channel has received the controller. */
    bool HasValue(const ModulationSourceData* data) override;

    uint8_t GetController() const { return controller; }

protected:
    /** Sets the controller's current value and answers true when the channel has received it. */
    bool GetReceivedValue(const ModulationSourceData* data, float& value) const;

    void SetNameText(std::string text);

private:
    uint8_t controller;
    std::string nameText;
};

/** Ids 6 to 124: 0 at controller value 0, 0.5 at 64, 1.0 at 127. */
class ModulationSourceMidiUnipolarCC : public ModulationSourceMidiCC
{
public:
    explicit ModulationSourceMidiUnipolarCC(uint8_t controllerNumber);

    FloatLanes GetValue(const ModulationSourceData* data, int32_t outputIndex) override;
};

/** Ids 125 to 243: -1.0 at controller values 0 and 1, 0 at 64, 1.0 at 127. */
class ModulationSourceMidiBipolarCC : public ModulationSourceMidiCC
{
public:
    explicit ModulationSourceMidiBipolarCC(uint8_t controllerNumber);

    FloatLanes GetValue(const ModulationSourceData* data, int32_t outputIndex) override;
};

//==============================================================================
/** Id 244: the smoothed pitch bend, -1.0 to 1.0. */
class ModulationSourceMidiPitchBend : public ModulationSource
{
public:
    ModulationSourceMidiPitchBend();
    FloatLanes GetValue(const ModulationSourceData* data, int32_t outputIndex) override;
};

/** Id 245: the upward half of the pitch bend. */
class ModulationSourceMidiPitchBendPlus : public ModulationSource
{
public:
    ModulationSourceMidiPitchBendPlus();
    FloatLanes GetValue(const ModulationSourceData* data, int32_t outputIndex) override;
};

/** Id 246: the downward half of the pitch bend, as a positive amount. */
class ModulationSourceMidiPitchBendMinus : public ModulationSource
{
public:
    ModulationSourceMidiPitchBendMinus();
    FloatLanes GetValue(const ModulationSourceData* data, int32_t outputIndex) override;
};

/** Id 247: channel pressure, polyphonic pressure or their sum, as the system preference chooses. */
class ModulationSourceMidiAftertouch : public ModulationSource
{
public:
    ModulationSourceMidiAftertouch();
    FloatLanes GetValue(const ModulationSourceData* data, int32_t outputIndex) override;
};

/** Id 248: each voice's polyphonic pressure. */
class ModulationSourceMidiPolyAftertouch : public ModulationSource
{
public:
    ModulationSourceMidiPolyAftertouch();
    FloatLanes GetValue(const ModulationSourceData* data, int32_t outputIndex) override;
};

/** Ids 249 to 252: 1.0 while a flag of the channel values is set. */
template <bool (ChannelValues::*Flag)() const> class ModulationSourceChannelFlag : public ModulationSource
{
public:
    explicit ModulationSourceChannelFlag(const char* sourceName);
    FloatLanes GetValue(const ModulationSourceData* data, int32_t outputIndex) override;
};

/** Id 255: each voice's note, 0 at 60, -1.0 at 0, 1.0 at 120. */
class ModulationSourceNoteNumber : public ModulationSource
{
public:
    ModulationSourceNoteNumber();
    FloatLanes GetValue(const ModulationSourceData* data, int32_t outputIndex) override;
};

/** Id 256: each voice's velocity, 0.5 at 64. */
class ModulationSourceVelocity : public ModulationSource
{
public:
    ModulationSourceVelocity();
    FloatLanes GetValue(const ModulationSourceData* data, int32_t outputIndex) override;
};

/** Id 258: each voice's release velocity, 1.0 at 64 (the most a release velocity reaches). */
class ModulationSourceReleaseVelocity : public ModulationSource
{
public:
    ModulationSourceReleaseVelocity();
    FloatLanes GetValue(const ModulationSourceData* data, int32_t outputIndex) override;
};

/** Id 257: each voice's velocity through a curve that rises steeper and steeper to 1.0 at 127. */
class ModulationSourceExpVelocity : public ModulationSource
{
public:
    ModulationSourceExpVelocity();
    FloatLanes GetValue(const ModulationSourceData* data, int32_t outputIndex) override;

    /** The curve's entry for a 7-bit velocity (clamped to 0 to 127). */
    static float GetTableEntry(int32_t velocity);
};

//==============================================================================
/** The sources of a channel's MIDI state and of the voices' note data, ids 6 to 258. They keep no
    state: every value is computed from the data asked about. One instance serves the process.
*/
class ChannelModulationSources
{
public:
    /** Id 253: the notes held on the channel. */
    class NoteCount : public ModulationSource
    {
    public:
        NoteCount();
        FloatLanes GetValue(const ModulationSourceData* data, int32_t outputIndex) override;
    };

    /** Id 254: the notes sounding, not yet released, on the data's track. */
    class VoiceCount : public ModulationSource
    {
    public:
        VoiceCount();
        FloatLanes GetValue(const ModulationSourceData* data, int32_t outputIndex) override;
    };

    /** The process-wide instance, built with all its sources on first request. */
    static ChannelModulationSources& GetInstance();

    /** The source of an id in 6 to 258; null for any other id, 5 included. */
    ModulationSource* GetSource(int32_t id);

private:
    ChannelModulationSources();

    std::vector<std::unique_ptr<ModulationSourceMidiUnipolarCC>> unipolar;
    std::vector<std::unique_ptr<ModulationSourceMidiBipolarCC>> bipolar;
    std::vector<std::unique_ptr<ModulationSource>> plain; // in id order, 244 to 258
};

} // namespace Corvane
