/*
 * Finds the key zone for a note by guessing an index from the key's share of the 128-key range and
 * searching outward from that index. It answers the bank-level queries with false when the
 * multisample has no bank.
 */
#include "Sample/Bank/MultiSampleBase.h"

#include "Sample/Bank/SampleBankBase.h"

#include <algorithm>
#include <cstdint>

namespace Corvane
{

namespace
{

bool Holds(MultiSampleKeyZoneBase* zone, int key)
{
    return zone != nullptr && zone->GetBottomKey() <= key && key <= zone->GetTopKey();
}

} // namespace

int MultiSampleBase::GuessKeyZoneIndex(int key, int numKeyZones)
{
    // 64 bits: a key far beyond the MIDI range must not overflow the product.
    const int64_t guess = static_cast<int64_t>(key) * (numKeyZones - 1) / 128;
    // With 9 zones, key 64 gives 64 * 8 / 128 = 4, and key 200 gives 12, which is clamped to 8.
    // With one zone the guess is always 0.
    return static_cast<int>(std::clamp<int64_t>(guess, 0, numKeyZones - 1));
}

bool MultiSampleBase::OffersPlayback() const
{
    return bank != nullptr && bank->OffersPlayback();
}

bool MultiSampleBase::IsBankEnabled() const
{
    return bank != nullptr && bank->IsSampleBankEnabled();
}

MultiSampleKeyZoneBase* MultiSampleBase::FindKeyZone(int key)
{
    const int count = GetNumKeyZones();
    // Returning here also keeps the clamp's upper bound, count - 1, from going below its lower
    // bound 0.
    if (count <= 0 || key < 0)
        return nullptr;
    const int guess = GuessKeyZoneIndex(key, count);
    MultiSampleKeyZoneBase* guessed = GetKeyZone(guess);

    const auto searchDown = [this, key](int from) -> MultiSampleKeyZoneBase*
    {
        for (int i = from; i >= 0; --i)
            if (MultiSampleKeyZoneBase* zone = GetKeyZone(i); Holds(zone, key))
                return zone;
        return nullptr;
    };
    const auto searchUp = [this, key, count](int from) -> MultiSampleKeyZoneBase*
    {
        for (int i = from; i < count; ++i)
            if (MultiSampleKeyZoneBase* zone = GetKeyZone(i); Holds(zone, key))
                return zone;
        return nullptr;
    };

    // A key below the guessed zone is looked for at lower indexes first. The upward pass
    // afterwards still finds a zone that holds the key out of order.
    if (guessed != nullptr && key < guessed->GetBottomKey())
    {
        MultiSampleKeyZoneBase* below = searchDown(guess - 1);
        return below != nullptr ? below : searchUp(guess + 1);
    }
    if (Holds(guessed, key))
        return guessed;
    // When the key lies above the guess, or the guessed zone is null, the higher indexes go first
    // and then the lower ones. Every index is tried before null is returned.
    MultiSampleKeyZoneBase* above = searchUp(guess + 1);
    return above != nullptr ? above : searchDown(guess - 1);
}

} // namespace Corvane
