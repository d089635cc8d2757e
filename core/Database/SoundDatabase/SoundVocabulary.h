#pragma once

#include <array>
#include <string>
#include <utility>

/** The fixed vocabulary of the sound database: colour, data-type, genre, instrument category and
    character-tag names. Built before the program starts and only read afterwards, from any thread.
*/
namespace Corvane::SoundVocabulary
{

/** The names of the 16 colours, in the order of the colour values (SoundDatabase::GetColorName). */
extern const std::array<std::string, 16> ColorNames;

/** Display names by ZelmProtocolMessage::SoundDatabase::DataType number. */
extern const std::array<std::string, 20> DataTypeNames;

extern const std::array<std::string, 27> GenreNames;
extern const std::array<std::string, 11> MainCategoryNames;

/** (main category, sub-category) pairs; an empty sub-category is the empty text. */
extern const std::array<std::pair<std::string, std::string>, 26> CategoryPairs;

extern const std::array<std::string, 12> CharacterTags;

} // namespace Corvane::SoundVocabulary
