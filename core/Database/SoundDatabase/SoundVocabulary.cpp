/*
 * Defines the fixed name tables declared in SoundVocabulary.h. Other code looks names up by
 * position, so the order of each table is part of its meaning: ColorNames follows the colour
 * values that SoundDatabase::GetColorName searches, and CategoryPairs copies its main-category
 * texts from MainCategoryNames by index, which is why MainCategoryNames has to be defined earlier
 * in this file.
 */
#include "Database/SoundDatabase/SoundVocabulary.h"

namespace Corvane::SoundVocabulary
{

// Sixteen names for sixteen colour values, one for one; adding a name here without a matching
// value shifts the name of every colour after it.
const std::array<std::string, 16> ColorNames = {
    "Off",  "Orange",      "Red",  "Yellow", "Aqua", "Purple",  "Green", "Gray",
    "Navy", "Pale Orange", "Pink", "Maroon", "Blue", "Fuchsia", "Olive", "Teal",
};

// The position is the data-type number, so new names go at the end only; numbers 20 and above have
// no entry.
const std::array<std::string, 20> DataTypeNames = {
    "Unknown",          "Sample",        "Multisample",
    "Multisample Set",  "Program",       "Performance",
    "Arpeggio Pattern", "Piano Type",    "Scale",
    "Wave Sequence",    "Step Sequence", "Vector EG",
    "Effect",           "Master Lane",   "Timing Lane",
    "Value Lane",       "Sound List",    "Multi Lane Step Sequence",
    "Orbik Physics",    "Wave Table",
};

const std::array<std::string, 27> GenreNames = {
    "60's Rock",    "70's Rock",   "80's Rock",   "Modern Rock", "80's Synthpop", "90's Alternative",
    "50's Country", "Electronic",  "House",       "Hardcore",    "Techno",        "Ambient",
    "EDM",          "Pop",         "Funk",        "Hip-hop",     "R&B/Soul",      "Reggae",
    "Latin",        "Middle East", "Metal",       "Progressive", "Blues",         "Gospel",
    "Jazz",         "Orchestral",  "70's Fusion",
};

// CategoryPairs refers to these entries by index, so reordering this array changes which main
// category its pairs carry.
const std::array<std::string, 11> MainCategoryNames = {
    "Acoustic Piano", "Electric Piano", "Keys",    "Organ", "Bass",  "Brass",
    "Strings",        "Drums",          "Mallets", "Vocal", "Synth",
};

// The main-category texts are copies of MainCategoryNames, defined above in this file and therefore
// built before this table.
const std::array<std::pair<std::string, std::string>, 26> CategoryPairs = {{
    {MainCategoryNames[0], ""},
    {MainCategoryNames[1], ""},
    {MainCategoryNames[2], "Clav"},
    {MainCategoryNames[3], "Harpsichord"},
    {MainCategoryNames[3], "Tonewheel Orgran"},
    {MainCategoryNames[3], "Electric Organ"},
    {MainCategoryNames[4], "Electric Bass"},
    {MainCategoryNames[4], "Acoustic Bass"},
    {MainCategoryNames[5], "Section"},
    {MainCategoryNames[5], "Solo"},
    {MainCategoryNames[5], "Trumpet"},
    {MainCategoryNames[5], "Trombone"},
    {MainCategoryNames[6], "Section"},
    {MainCategoryNames[6], "Solo"},
    {MainCategoryNames[6], "Violin"},
    {MainCategoryNames[6], "Cello"},
    {MainCategoryNames[7], "Acoustic"},
    {MainCategoryNames[7], "Electronic"},
    {MainCategoryNames[7], "Percussion"},
    {MainCategoryNames[7], "Orchestral"},
    {MainCategoryNames[8], "Marimba"},
    {MainCategoryNames[8], "Vibes"},
    {MainCategoryNames[8], "Xylophone/Glock"},
    {MainCategoryNames[9], ""},
    {MainCategoryNames[10], "Analog"},
    {MainCategoryNames[10], "Digital"},
}};

const std::array<std::string, 12> CharacterTags = {
    "Bright", "Dark",  "Fast",     "Slow",     "Fat",    "Soft",
    "Split",  "Layer", "Acoustic", "Electric", "Ethnic", "Synthesized",
};

} // namespace Corvane::SoundVocabulary
