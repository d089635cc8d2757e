#include "Engine/Midi/MidiCiIdentity.h"

#include "Object/Product/ProductBase.h"

#include <algorithm>
#include <vector>

namespace Corvane
{

namespace
{

/** Appends the number, held to 0..(2^(7 x count) - 1), as count 7-bit bytes, least significant first. */
void AppendSevenBitGroups(uint8_t*& out, int64_t value, int32_t count)
{
    const int64_t held = std::clamp<int64_t>(value, 0, (int64_t{1} << (7 * count)) - 1);
    for (int32_t index = 0; index < count; ++index)
        *out++ = static_cast<uint8_t>((held >> (7 * index)) & 0x7F);
}

/** Runs the product's call; its fallback when the call throws, so that the engine's start goes on. */
template <typename Value, typename Call> Value AskProduct(Call&& call, Value fallback)
{
    try
    {
        return call();
    }
    catch (...)
    {
        return fallback;
    }
}

} // namespace

int32_t MidiCiIdentity::PackVersion(const std::string& version)
{
    // Digits only, so a number grows upwards; anything beyond the 28-bit field is as good as its top.
    std::vector<int64_t> numbers;
    int64_t token = 0;
    for (const char character : version)
    {
        if (character >= '0' && character <= '9')
            token = std::min<int64_t>(token * 10 + (character - '0'), maxRevision);
        else if (character == '.')
        {
            numbers.push_back(token);
            token = 0;
        }
        else
            break;
    }
    numbers.push_back(token);
    numbers.resize(3, 0);

    const int64_t minor = std::min<int64_t>(numbers[1], 11) * 10 + std::min<int64_t>(numbers[2], 9);
    return static_cast<int32_t>(std::min<int64_t>((numbers[0] << 14) | minor, maxRevision));
}

std::array<uint8_t, 16> MidiCiIdentity::BuildBlock(int32_t manufacturer, int32_t family, int32_t model,
                                                   int32_t revision, int32_t category, int32_t maxSysExSize)
{
    std::array<uint8_t, 16> block{};
    uint8_t* out = block.data();
    AppendSevenBitGroups(out, manufacturer, 3);
    AppendSevenBitGroups(out, family, 2);
    AppendSevenBitGroups(out, model, 2);
    AppendSevenBitGroups(out, revision, 4);
    AppendSevenBitGroups(out, category, 1);
    AppendSevenBitGroups(out, maxSysExSize, 4);
    return block;
}

MidiCiIdentity MidiCiIdentity::FromProduct(const ProductBase& product)
{
    MidiCiIdentity identity;
    identity.version = AskProduct<std::string>([&] { return product.GetProductVersion(); }, "unknown");
    identity.block = BuildBlock(
        ProductBase::midiManufacturerId, AskProduct([&] { return product.GetDeviceFamilyCode(); }, 0),
        AskProduct([&] { return product.GetDeviceModelCode(); }, 0), PackVersion(identity.version),
        AskProduct([&] { return product.GetCiCategorySupported(); }, 0),
        AskProduct([&] { return product.GetMaxSysExSize(); }, int32_t{ProductBase::defaultMaxSysExSize}));
    return identity;
}

} // namespace Corvane
