/*
 * Describes the sources of one modulator category within a modulation context and decides which
 * source ids are valid values for it. Initialise binds the descriptor to a context, keeps the
 * category index in filter and builds the name from the base name and the category's name.
 * IsValidValue resolves an id through the context chain and accepts it only when the source's
 * category equals filter.
 */
#include "SubRate/Modulation/Routing/FilteredModulationSourceParameterDescriptor.h"

#include "SubRate/Modulation/Routing/ModulationContext.h"
#include "SubRate/Modulation/Routing/ModulationSource.h"

#include <array>

namespace Corvane
{

namespace
{

// In category order: a category's number indexes its name.
constexpr std::array<const char*, numModulatorCategories> filterNames{"Off", "EG", "LFO", "KeyTrack",
                                                                      "Other"};

} // namespace

FilteredModulationSourceParameterDescriptor::FilteredModulationSourceParameterDescriptor()
    : ModulationSourceParameterDescriptor("")
{
}

void FilteredModulationSourceParameterDescriptor::Initialise(const char* baseName,
                                                             ModulationContext* modulationContext,
                                                             int32_t filterIndex)
{
    AttachToContext(modulationContext);
    filter = filterIndex;
    // A null base name is treated as empty, giving for example " EG" for index 1.
    nameText = std::string(baseName != nullptr ? baseName : "") + " " + GetFilterName(filterIndex);
    // name points into nameText's buffer, so it is valid only until nameText is next assigned; a
    // later Initialise rebuilds both together.
    name = nameText.c_str();
}

const char* FilteredModulationSourceParameterDescriptor::GetFilterName(int32_t filterIndex)
{
    // Indices outside 0 to size minus one, such as -1 or 5, give the empty text rather than
    // reading past the table.
    return filterIndex >= 0 && filterIndex < static_cast<int32_t>(filterNames.size())
               ? filterNames[static_cast<size_t>(filterIndex)]
               : "";
}

bool FilteredModulationSourceParameterDescriptor::IsValidValue(const Value& value) const
{
    // Values of any kind other than Int32 are accepted without a lookup.
    if (value.GetKind() != Value::Int32)
        return true;
    const int32_t currentId = value.ToInt();
    // Id 0 is accepted in every category without being resolved.
    if (currentId == 0)
        return true;
    ModulationSource* source = ModulationContext::GetModulationSource(GetContext(), currentId);
    // An id that resolves to no source is rejected, as is a source of a different category.
    return source != nullptr && source->GetCategory() == filter;
}

} // namespace Corvane
