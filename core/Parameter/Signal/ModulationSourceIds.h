#pragma once

#include <cstdint>

namespace Corvane
{

/** The internal modulation source ids and their stored form.

    Internally a source is one signed 32-bit id (0 "Off", 1 to 4 and 312 to 316 global sources, 5 to
    258 channel sources, 259 to 311 macros, 318 and above modulators in groups of four outputs). Files
    and messages store a source as a type number of ZelmProtocolMessage::ModulationSource.Type and an
    output index.
*/
namespace ModulationSourceIds
{

constexpr int32_t off = 0;
constexpr int32_t constantMax = 4;
constexpr int32_t firstModulatorId = 318;

/** The output of a four-output source that an id selects: (id - 2) & 3 above 318, else 0. */
int32_t GetOutputIndex(int32_t id);

/** Whether the id names a source whose value differs from voice to voice: "Poly Legato" and the
    random sources (312 to 316) or a voice modulator of a patch or voice model (714 to 969).
*/
constexpr bool IsVoiceSource(int32_t id)
{
    return (id >= 312 && id <= 316) || (id >= 714 && id <= 969);
}

} // namespace ModulationSourceIds

/** The stored type of an internal id; 0 (Off) for ids without a stored form (5, 277, negative). */
int32_t ModulationSourceToStorage(int32_t id);

/** The internal id of a stored type and output index; 0 (Off) for unknown types and for output
    indices the source does not have (other than 0 to 3 for modulators and the performance's
    four-output sources, other than 0 for the rest).
*/
int32_t ModulationSourceFromStorage(int32_t storedType, int32_t outputIndex);

} // namespace Corvane
