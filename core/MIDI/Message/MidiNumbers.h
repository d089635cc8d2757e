#pragma once

#include <cstdint>

/** The numbers of the MIDI protocol that the framework reads and writes: the kinds of channel message
    (a status byte's high nibble), the controllers it acts on, and the values that have a meaning of
    their own. One home for them, so that every reader of a message agrees on what a number means.
*/
namespace Corvane::Midi
{

//==============================================================================
// Channel-message kinds: the status byte with its channel nibble cleared.

constexpr uint8_t noteOff = 0x80;
constexpr uint8_t noteOn = 0x90;
constexpr uint8_t polyPressure = 0xA0;
constexpr uint8_t controlChange = 0xB0;
constexpr uint8_t programChange = 0xC0;
constexpr uint8_t channelPressure = 0xD0;
constexpr uint8_t pitchBend = 0xE0;

/** The first status byte of the system messages (System Exclusive and above); no channel. */
constexpr uint8_t systemMessage = 0xF0;

/** System Exclusive opens with this status and ends with endOfExclusive. */
constexpr uint8_t systemExclusive = 0xF0;
constexpr uint8_t endOfExclusive = 0xF7;

/** The status of a MIDI file's meta events; on the wire the same byte is the System Reset. */
constexpr uint8_t metaEvent = 0xFF;

/** The manufacturer number of universal real-time System Exclusive (time code, machine control). */
constexpr uint8_t universalRealTime = 0x7F;

/** The highest channel, counted from 0. */
constexpr int32_t lastChannel = 15;

//==============================================================================
// Controller numbers.

constexpr uint8_t bankSelectController = 0;
constexpr uint8_t bankSelectLsbController = 32;
constexpr uint8_t damperController = 64;
constexpr uint8_t sostenutoController = 66;
constexpr uint8_t softPedalController = 67;

/** The channel-mode messages (120 to 127) are commands, not positions. */
constexpr uint8_t firstChannelModeController = 120;
constexpr uint8_t allSoundOffController = 120;
constexpr uint8_t resetAllControllers = 121;
constexpr uint8_t allNotesOffController = 123;

/** Omni off, omni on, mono and poly (124 to 127) end every note of the channel, as all notes off. */
constexpr uint8_t omniOffController = 124;
constexpr uint8_t polyOnController = 127;

//==============================================================================
// Values.

/** The highest data byte: a key, velocity or controller value. */
constexpr uint8_t maxDataValue = 127;

/** A switch pedal counts as down from this value on. (The channel values gate the damper from 80,
    a threshold of the instrument's own.)
*/
constexpr uint8_t pedalDownThreshold = 64;

/** The release velocity that a note-on with velocity 0 (a note-off) implies, and that a note-off
    the instrument sends without one of its own carries.
*/
constexpr uint8_t impliedReleaseVelocity = 64;

/** The centre of a 7-bit controller such as a position or pan: 64. */
constexpr uint8_t controllerCentre = 64;

} // namespace Corvane::Midi
