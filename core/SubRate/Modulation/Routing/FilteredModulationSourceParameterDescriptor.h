#pragma once

#include "SubRate/Modulation/Routing/ModulationSourceParameterDescriptor.h"

#include <string>

namespace Corvane
{

/** The sources of one category ("Off", "EG", "LFO", "KeyTrack" or "Other") of a modulation context,
    with Off always among them. A context keeps one for each category, named after its full source
    descriptor followed by the category.
*/
class FilteredModulationSourceParameterDescriptor : public ModulationSourceParameterDescriptor
{
public:
    FilteredModulationSourceParameterDescriptor();

    /** Binds the descriptor to its context, sets its category and composes its name. */
    void Initialise(const char* baseName, ModulationContext* context, int32_t filterIndex);

    /** Other kinds and Off are valid; other ids only when they resolve to a source of the category. */
    bool IsValidValue(const Value& value) const override;

    int32_t GetFilter() const { return filter; }

    /** "Off", "EG", "LFO", "KeyTrack", "Other"; the empty text for other indices. */
    static const char* GetFilterName(int32_t filterIndex);

private:
    int32_t filter = -1;
    std::string nameText;
};

} // namespace Corvane
