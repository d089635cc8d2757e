/*
 * Converts between internal modulation source ids and stored type numbers with an output index,
 * using piecewise offset ranges in each direction. BaseIdOf is the inverse of
 * ModulationSourceToStorage for a source's first output. Each modulator type covers four
 * consecutive ids, one per output, and the output index is added back on loading.
 */
#include "Parameter/Signal/ModulationSourceIds.h"

#include <cstdint>

namespace Corvane
{

namespace
{

bool InRange(int32_t value, int32_t first, int32_t last)
{
    // Both ends are inclusive.
    return value >= first && value <= last;
}

// The base id of a stored type, before the output index is added; -1 for unknown types.
int32_t BaseIdOf(int32_t type)
{
    if (type == 0)
        return 0;
    // Types 1 to 119 become ids 6 to 124, so id 5 has no stored type.
    if (InRange(type, 1, 119))
        return type + 5;
    // Types 128 to 246 become ids 125 to 243.
    if (InRange(type, 128, 246))
        return type - 3;
    if (type == 258)
        return 244;
    if (InRange(type, 259, 264))
        return type - 12; // 247 to 252
    if (type == 265)
        return 1;
    if (InRange(type, 266, 269))
        return type - 11; // 255 to 258
    if (type == 270)
        return 312;
    if (type == 271 || type == 272)
        return type - 26; // 245, 246
    if (InRange(type, 273, 276))
        return type + 40; // 313 to 316
    if (type == 277)
        return 4;
    if (type == 300 || type == 301)
        return type - 298; // 2, 3
    if (type == 310 || type == 311)
        return type - 57; // 253, 254
    if (type == 312)
        return 317;
    if (type == 313)
        return 446;
    if (type == 314)
        return 450;
    if (type == 315)
        return 454;
    if (InRange(type, 400, 411))
        return type - 141;
    if (InRange(type, 500, 505))
        return type - 229; // 271 to 276
    if (type == 506 || type == 507)
        return type - 228; // 278, 279
    if (InRange(type, 600, 631))
        return type - 320;
    // Each modulator type takes four ids: type 1001 gives base 322, whose outputs are 322 to 325.
    if (InRange(type, 1000, 1031))
        return 318 + 4 * (type - 1000);
    if (InRange(type, 10000, 10031))
        return 458 + 4 * (type - 10000);
    if (InRange(type, 20000, 20031))
        return 714 + 4 * (type - 20000);
    if (InRange(type, 30000, 30031))
        return 586 + 4 * (type - 30000);
    // Type 49998 gives base 842 + 4 * 9998 = 40834.
    if (InRange(type, 40000, 49998))
        return 842 + 4 * (type - 40000);
    return -1;
}

} // namespace

int32_t ModulationSourceIds::GetOutputIndex(int32_t id)
{
    // Id 321 gives (319) & 3 = 3 and id 322 gives 0. Ids at or below 318 give 0, which matches
    // output 0 of id 318.
    return id > firstModulatorId ? (id - 2) & 3 : 0;
}

int32_t ModulationSourceToStorage(int32_t id)
{
    // Each branch undoes one BaseIdOf range.
    if (id == 0)
        return 0;
    if (id == 1)
        return 265;
    if (id == 2)
        return 300;
    if (id == 3)
        return 301;
    if (id == 4)
        return 277;
    if (InRange(id, 6, 124))
        return id - 5;
    if (InRange(id, 125, 243))
        return id + 3;
    if (id == 244)
        return 258;
    if (id == 245)
        return 271;
    if (id == 246)
        return 272;
    if (InRange(id, 247, 252))
        return id + 12;
    if (id == 253)
        return 310;
    if (id == 254)
        return 311;
    if (InRange(id, 255, 258))
        return id + 11;
    if (InRange(id, 259, 270))
        return id + 141;
    if (InRange(id, 271, 276))
        return id + 229;
    if (id == 278 || id == 279)
        return id + 228;
    if (InRange(id, 280, 311))
        return id + 320;
    if (id == 312)
        return 270;
    if (InRange(id, 313, 316))
        return id - 40;
    if (id == 317)
        return 312;
    // The division drops the output index: ids 318 to 321 all store as type 1000.
    if (InRange(id, 318, 445))
        return 1000 + (id - 318) / 4;
    // These three random types each own four ids, so every output maps back to the same type.
    if (InRange(id, 446, 449))
        return 313;
    if (InRange(id, 450, 453))
        return 314;
    if (InRange(id, 454, 457))
        return 315;
    if (InRange(id, 458, 585))
        return 10000 + (id - 458) / 4;
    if (InRange(id, 586, 713))
        return 30000 + (id - 586) / 4;
    if (InRange(id, 714, 841))
        return 20000 + (id - 714) / 4;
    // Id 40837 gives type 49998; id 40838 would give 49999, which is past the enumeration and
    // returns 0.
    if (id >= 842)
    {
        // The voice-model range has no limit of its own; types end where the enumeration does.
        const int64_t type = 40000 + (static_cast<int64_t>(id) - 842) / 4;
        return type <= 49998 ? static_cast<int32_t>(type) : 0;
    }
    // Negative ids, 5 and 277 fall through to Off.
    return 0;
}

int32_t ModulationSourceFromStorage(int32_t storedType, int32_t outputIndex)
{
    const int32_t base = BaseIdOf(storedType);
    // An output the stored source does not have would name a neighbouring source: it reads as Off.
    const int32_t outputCount = base >= ModulationSourceIds::firstModulatorId ? 4 : 1;
    // A negative base covers stored types BaseIdOf does not know.
    if (base < 0 || outputIndex < 0 || outputIndex >= outputCount)
        return 0;
    return base + outputIndex;
}

} // namespace Corvane
