/*
 * Checks the registry of static parameter descriptors against a checked-in text listing and
 * against rules about their ids. ListStaticDescriptors walks every id from the registry's first id
 * to its end id, looks each one up in the shared descriptor map and prints it through
 * ListDescriptor, which uses ClassName, TypeName and ValueText for class, range, converters,
 * sample conversions and modulation links. The first test compares that text with the listing
 * file, or rewrites the file when the environment variable is set. The other tests check that ids
 * start at 2 with no gaps or duplicates, that intensity descriptors follow their targets, and that
 * the group singletons are the registry's own objects.
 */
#include "Parameter/ModulationIntensityParameterDescriptor.h"
#include "Parameter/Range/SlopedDiscreteRange.h"
#include "Parameter/ServerParameterDescriptor.h"
#include "Parameter/Static/MeterDescriptors.h"
#include "Parameter/Static/SharedDescriptors.h"
#include "Parameter/Static/StaticParameterDescriptors.h"
#include "Parameter/Static/SystemSettingDescriptors.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <cxxabi.h>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <typeinfo>

using namespace Corvane;

namespace
{

// Set to write the listing file instead of comparing with it, after an intended change.
constexpr const char* regenerateVariable = "ZELM_REGENERATE_LISTING";

// Returns the demangled C++ name so the listing reads as source names. If demangling fails (a
// nonzero status or a null buffer), it falls back to the raw type name. __cxa_demangle allocates
// the buffer with malloc, which is why the deleter is std::free.
std::string ClassName(const std::type_info& type)
{
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && demangled ? demangled.get() : type.name();
}

// Uses the enum's numeric value as an index into this table, so the order here must match the
// ValueType declaration. Any value past the nine entries prints "?" instead of reading beyond the
// array.
const char* TypeName(ParameterDescriptor::ValueType type)
{
    static constexpr const char* names[] = {"NumericInt",           "NumericFloat", "String",
                                            "StringList",           "Toggle",       "DatabaseSelector",
                                            "DatabaseUuidSelector", "ObjectAlias",  "ObjectSelector"};
    const auto index = static_cast<size_t>(type);
    return index < std::size(names) ? names[index] : "?";
}

// Adds a marker for the value's kind, so a changed storage kind shows up in the listing even when
// the number stays the same. For example, 3 prints as "3" when it is Int32 and as "3L" when it is
// Int64, a float 2.5 prints as "2.5f", text is quoted and null prints as "null".
std::string ValueText(const Value& value)
{
    switch (value.GetKind())
    {
    case Value::Null:
        return "null";
    case Value::Int32:
        return std::to_string(value.GetInt());
    case Value::Int64:
        return std::to_string(value.GetInt64()) + "L";
    case Value::Float:
    {
        char buffer[32];
        // to_chars without a precision writes the shortest text that reads back as the same float,
        // so 2.5f prints as "2.5" whatever the stream's precision settings are. 32 bytes is enough
        // for any float.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value.GetFloat());
        return std::string(buffer, result.ptr) + "f";
    }
    case Value::InlineText:
    case Value::HeapText:
    {
        std::string text = "\"";
        text += value.GetText();
        text += '"';
        return text;
    }
    case Value::Uuid:
        return "uuid " + value.GetUuid().toString();
    }
    return "?";
}

void ListDescriptor(std::ostream& out, int64_t id, ParameterDescriptor& descriptor)
{
    out << id << " \"" << descriptor.GetName() << "\" " << ClassName(typeid(descriptor)) << "\n";
    out << "  type " << TypeName(descriptor.GetType()) << " range " << descriptor.GetMinInt() << ".."
        << descriptor.GetMaxInt() << " unit \"" << descriptor.GetUnitText() << "\" step "
        << descriptor.GetRelativeStepSize() << " linear " << descriptor.IsLinearNumeric() << " maxText "
        << descriptor.GetMaxTextLength() << "\n";
    // Only integer descriptors expose their text and storage converters, so only they get the
    // converter line.
    if (const auto* integer = dynamic_cast<const IntParameterDescriptor*>(&descriptor))
        out << "  text " << ClassName(typeid(integer->GetTextConverter())) << " storage "
            << ClassName(typeid(integer->GetStorageConverter())) << "\n";

    if (descriptor.GetType() == ParameterDescriptor::StringList)
    {
        // Prints every list item from min to max with its text and its stored value, so reordering
        // or renumbering any item changes the listing.
        for (int32_t index = descriptor.GetMinInt(); index <= descriptor.GetMaxInt(); ++index)
            out << "  item " << index << " \"" << descriptor.ConvertValueToText(Value(index))
                << "\" = " << ValueText(descriptor.ConvertValueToStorage(Value(index))) << "\n";
    }
    else if (descriptor.GetType() == ParameterDescriptor::NumericInt ||
             descriptor.GetType() == ParameterDescriptor::Toggle)
    {
        // Numeric and toggle descriptors print only their two ends, each with the text and the
        // stored value that end produces.
        for (const Value& end : {descriptor.GetMinValue(), descriptor.GetMaxValue()})
            out << "  " << ValueText(end) << " shows \"" << descriptor.ConvertValueToText(end) << "\" stores "
                << ValueText(descriptor.ConvertValueToStorage(end)) << "\n";
        if (descriptor.GetType() == ParameterDescriptor::NumericInt)
        {
            out << "  control";
            // Three sample positions record the shape of the control taper without listing the
            // whole range. They use the same false and 1.0f arguments that the other tests pass.
            for (const float position : {0.25f, 0.5f, 0.75f})
                out << " " << position << ":"
                    << ValueText(descriptor.ControlPositionToValue(position, false, 1.0f));
            out << "\n";
        }
    }

    // The domain modulation adds in, where it is not the range itself.
    if (descriptor.GetModulatedMin() != descriptor.GetMinInt() ||
        descriptor.GetModulatedMax() != descriptor.GetMaxInt())
        out << "  modulated " << descriptor.GetModulatedMin() << ".." << descriptor.GetModulatedMax() << "\n";
    // Printing the intensity descriptor's id and name links each modulatable descriptor to its
    // partner in the listing.
    if (const ModulationIntensityParameterDescriptor* intensity =
            descriptor.GetModulationIntensityDescriptor())
        out << "  intensity " << intensity->GetID() << " \"" << intensity->GetName() << "\"\n";
}

std::string ListStaticDescriptors()
{
    const StaticParameterDescriptors& descriptors = StaticParameterDescriptors::Get();
    ParameterDescriptorMap& map = *ParameterDescriptorMap::GetInstance();
    // The lock lives until the function returns, so it is held for the whole scan.
    auto lock = map.Lock();

    std::ostringstream out;
    for (int64_t id = descriptors.GetFirstId(); id < descriptors.GetEndId(); ++id)
    {
        // A missing id is written as a line instead of stopping the scan, so the diff against the
        // checked-in listing shows exactly which ids are gone.
        if (ServerParameterDescriptor* descriptor = map.FindObject(id))
            ListDescriptor(out, id, *descriptor);
        else
            out << id << " missing\n";
    }
    return out.str();
}

std::string ReadFile(const char* path)
{
    // Binary mode keeps line endings exactly as the regeneration branch wrote them. A file that
    // cannot be opened gives an empty string, so the comparison fails and shows the full listing.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

} // namespace

TEST(StaticParameterDescriptorsTest, ListingMatchesTheCheckedInFile)
{
    const std::string listing = ListStaticDescriptors();
    // With the variable set, the listing overwrites the checked-in file and the test reports as
    // skipped instead of passed.
    if (std::getenv(regenerateVariable) != nullptr)
    {
        std::ofstream(ZELM_STATIC_DESCRIPTOR_LISTING, std::ios::binary | std::ios::trunc) << listing;
        GTEST_SKIP() << "wrote " << ZELM_STATIC_DESCRIPTOR_LISTING;
    }
    EXPECT_EQ(ReadFile(ZELM_STATIC_DESCRIPTOR_LISTING), listing)
        << "The static descriptors changed. If that was intended, run this test with " << regenerateVariable
        << "=1 and check in the new listing.";
}

TEST(StaticParameterDescriptorsTest, TakeTheLowestIdsWithoutGaps)
{
    const StaticParameterDescriptors& descriptors = StaticParameterDescriptors::Get();
    EXPECT_EQ(descriptors.GetFirstId(), 2);
    ASSERT_GT(descriptors.GetEndId(), descriptors.GetFirstId());

    ParameterDescriptorMap& map = *ParameterDescriptorMap::GetInstance();
    std::set<const ParameterDescriptor*> seen;
    for (int64_t id = descriptors.GetFirstId(); id < descriptors.GetEndId(); ++id)
    {
        ServerParameterDescriptor* descriptor = map.FindObject(id);
        ASSERT_NE(descriptor, nullptr) << id;
        EXPECT_EQ(descriptor->GetID(), id);
        // insert returns false for a pointer it has already seen, so two ids that lead to one
        // object fail here.
        EXPECT_TRUE(seen.insert(descriptor).second) << id;
    }
}

// A modulatable descriptor builds its intensity descriptor while it is built, so that one takes the
// next id; a class with a special intensity ("Speed Scaling") builds that one after it.
TEST(StaticParameterDescriptorsTest, AnIntensityDescriptorTakesTheIdAfterItsTarget)
{
    ParameterDescriptorMap& map = *ParameterDescriptorMap::GetInstance();
    const StaticParameterDescriptors& descriptors = StaticParameterDescriptors::Get();
    for (int64_t id = descriptors.GetFirstId(); id < descriptors.GetEndId(); ++id)
    {
        ServerParameterDescriptor* target = map.FindObject(id);
        ModulationIntensityParameterDescriptor* intensity = target->GetModulationIntensityDescriptor();
        // Skips descriptors without modulation, and also the intensity descriptors themselves.
        if (intensity == nullptr || dynamic_cast<ModulationIntensityParameterDescriptor*>(target) != nullptr)
            continue;
        // The descriptor at id + 1 must be an intensity for this target, even when the target
        // reports a special intensity built later. For that reported intensity, the test only
        // requires an id greater than the target's.
        auto* next = dynamic_cast<ModulationIntensityParameterDescriptor*>(map.FindObject(id + 1));
        ASSERT_NE(next, nullptr) << target->GetName();
        EXPECT_EQ(next->GetTargetDescriptor(), target) << target->GetName();
        EXPECT_EQ(std::string(next->GetName()), std::string(target->GetName()) + " Modulation Intensity");
        EXPECT_GT(intensity->GetID(), id);
        EXPECT_EQ(intensity->GetTargetDescriptor(), target) << target->GetName();
    }
}

// Built with the group, not on first use, so its id never depends on what asked first.
TEST(StaticParameterDescriptorsTest, SlopedRangeCurveTypeFollowsTheKeySignature)
{
    SharedDescriptors& shared = SharedDescriptors::Get();
    // Pointer equality shows that the range's getter returns the group's member object itself.
    EXPECT_EQ(SlopedDiscreteRange::GetCurveTypeDescriptor(), &shared.curveType);
    EXPECT_EQ(shared.curveType.GetID(), shared.keySignature.GetID() + 1);
    EXPECT_EQ(shared.curveType.ConvertValueToText(Value(1)), "Exponential");
}

TEST(StaticParameterDescriptorsTest, GroupsAreTheOnesOfTheRegistry)
{
    StaticParameterDescriptors& descriptors = StaticParameterDescriptors::Get();
    // Each group's own Get() and the registry's accessor must give the same address.
    EXPECT_EQ(&SystemSettingDescriptors::Get(), &descriptors.GetSystemSettings());
    EXPECT_EQ(&MeterDescriptors::Get(), &descriptors.GetMeters());
    EXPECT_EQ(&StaticParameterDescriptors::Get(), &descriptors);
}
