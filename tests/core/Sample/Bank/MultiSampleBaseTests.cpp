/*
 * Tests MultiSampleBase's key-zone lookup. GuessKeyZoneIndex picks a starting zone from the key
 * and the zone count. FindKeyZone then searches from that start for a zone whose bottom and top
 * keys hold the key. RangeZone is a zone with nothing but a key range, and RangeMultiSample builds
 * a multi-sample from such ranges. Its IndexOf turns a found zone back into its position.
 */
#include "Sample/Bank/MultiSampleBase.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

using namespace Corvane;

namespace
{

// Every reader except the key range returns a fixed value, and the root key is the bottom key.
class RangeZone : public MultiSampleKeyZoneBase
{
public:
    RangeZone(int bottomKey, int topKey)
        : bottom(bottomKey)
        , top(topKey)
    {
    }

    int GetTune() const override { return 0; }
    int GetRootKey() const override { return bottom; }
    int GetBottomKey() const override { return bottom; }
    int GetTopKey() const override { return top; }
    bool GetFlag() const override { return false; }
    std::pair<float, float> GetLevelPair() const override { return {1.0f, 1.0f}; }
    int GetChannelSelect() const override { return 0; }
    bool HasParameters() const override { return false; }

protected:
    int GetParameter(int) const override { return 0; }

private:
    int bottom;
    int top;
};

/** Key zones from (bottom, top) pairs, in the order given. */
class RangeMultiSample : public MultiSampleBase
{
public:
    // Zones keep the order given; ranges may overlap or leave gaps.
    RangeMultiSample(std::initializer_list<std::pair<int, int>> ranges)
    {
        for (const auto& [bottom, top] : ranges)
            zones.push_back(std::make_unique<RangeZone>(bottom, top));
    }

    /** count zones of width keys each, from key 0 on. */
    static std::unique_ptr<RangeMultiSample> Even(int count, int width)
    {
        // For count 16 and width 8, zone i covers keys 8i to 8i + 7, so zone 8 is 64–71 and zone
        // 15 is 120–127.
        auto multiSample = std::make_unique<RangeMultiSample>(std::initializer_list<std::pair<int, int>>{});
        for (int i = 0; i < count; ++i)
            multiSample->zones.push_back(std::make_unique<RangeZone>(i * width, i * width + width - 1));
        return multiSample;
    }

    std::string GetName() const override { return "Zones"; }
    std::string GetOriginName() const override { return {}; }
    int GetNumKeyZones() const override { return static_cast<int>(zones.size()); }
    // Indices outside the zone list give nullptr.
    MultiSampleKeyZoneBase* GetKeyZone(int zoneIndex) override
    {
        return zoneIndex >= 0 && zoneIndex < GetNumKeyZones() ? zones[static_cast<size_t>(zoneIndex)].get()
                                                              : nullptr;
    }
    int GetAttribute() const override { return 0; }

    // Searches by pointer and returns −1 for nullptr or for a zone this sample does not own.
    int IndexOf(const MultiSampleKeyZoneBase* zone) const
    {
        for (size_t i = 0; i < zones.size(); ++i)
            if (zones[i].get() == zone)
                return static_cast<int>(i);
        return -1;
    }

    std::vector<std::unique_ptr<RangeZone>> zones;
};

} // namespace

TEST(MultiSampleKeyZone, TheFirstGuessIsTheKeysShareOfTheZones)
{
    // Keys past the top, even INT_MAX, clamp to the last zone, and a single zone guesses 0. Key
    // 127 of 16 zones guesses 14, one below the zone that holds it.
    const struct
    {
        int key, zones, guess;
    } cases[] = {{127, 16, 14},
                 {0, 16, 0},
                 {64, 16, 7},
                 {100, 1, 0},
                 {127, 1, 0},
                 {500, 16, 15},
                 {std::numeric_limits<int>::max(), 16, 15}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " of " << c.zones << " zones");
        EXPECT_EQ(MultiSampleBase::GuessKeyZoneIndex(c.key, c.zones), c.guess);
    }
}

TEST(MultiSampleKeyZone, FindsTheZoneThatHoldsTheKeyOrNone)
{
    // Sixteen zones of eight keys each cover 0–127 with no gaps.
    auto even = RangeMultiSample::Even(16, 8);
    // Keys 40–49 and 80–89 fall in no zone, and neither does any key above 100.
    RangeMultiSample gapped{{0, 39}, {50, 79}, {90, 100}};
    RangeMultiSample empty{};
    RangeMultiSample single{{40, 80}};
    const struct
    {
        RangeMultiSample* multiSample;
        int key, zone;
    } cases[] = {
        {even.get(), 127, 15},
        {even.get(), 0, 0},
        {even.get(), 64, 8},
        {even.get(), 7, 0},
        {even.get(), -1, -1},
        {even.get(), 128, -1},
        {&gapped, 45, -1},
        {&gapped, 85, -1},
        {&gapped, 101, -1},
        {&gapped, 60, 1},
        {&gapped, 0, 0},
        {&gapped, 95, 2},
        {&empty, 60, -1},
        {&single, 60, 0},
        {&single, 39, -1},
        {&single, 81, -1},
        {even.get(), std::numeric_limits<int>::max(), -1},
        {even.get(), std::numeric_limits<int>::min(), -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "key " << c.key << " in " << c.multiSample->GetNumKeyZones() << " zones");
        // Key 127 is guessed at 14 but found in zone 15, so the search moves past its guess. Keys
        // outside every zone, an empty sample and the int extremes all give nullptr.
        const MultiSampleKeyZoneBase* zone = c.multiSample->FindKeyZone(c.key);
        EXPECT_EQ(zone != nullptr ? c.multiSample->IndexOf(zone) : -1, c.zone);
    }
}

TEST(MultiSampleKeyZone, SearchesTowardTheKeyFirstWhenZonesOverlap)
{
    // Both outer zones hold every key: which one is found tells the direction of the search.
    RangeMultiSample overlapping{{0, 127}, {100, 110}, {0, 127}};
    // Keys 70 and 120 lie below and above zone 1 (100–110), the guess, while 105 lies inside it.
    EXPECT_EQ(overlapping.IndexOf(overlapping.FindKeyZone(70)), 0);  // below the guess: downward first
    EXPECT_EQ(overlapping.IndexOf(overlapping.FindKeyZone(120)), 2); // above the guess: upward first
    EXPECT_EQ(overlapping.IndexOf(overlapping.FindKeyZone(105)), 1); // inside the guess
}
