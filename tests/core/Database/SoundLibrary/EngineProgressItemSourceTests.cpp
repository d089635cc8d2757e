/*
 * Checks that a progress item made by EngineProgressItemSource shows up as the single child of the
 * engine's ProgressManager while the item lives, under the name it was given. The shown value is
 * the item's added amount as a whole percentage of its total, with totals beyond 32 bits scaled
 * down first. GetScaleShift supplies that scale.
 */
#include "Database/SoundLibrary/EngineProgressItemSource.h"

#include "Engine/EngineContext.h"
#include "EngineStyleThread.h"
#include "Object/Progress/ProgressManager.h"
#include "Parameter/Objects/ProgressItem.h"

#include <gtest/gtest.h>

using namespace Corvane;

namespace
{

// One item's total, the amounts added to it in order, and the whole percentage the manager's child
// should then show.
struct ProgressCase
{
    int64_t total;
    std::vector<int64_t> added;
    int32_t percent;
};

} // namespace

TEST(EngineProgressItemSource, ListsTheItemWhileItExistsAndPublishesTheScaledPercentage)
{
    auto context = ObjectTesting::MakeEngineContext();
    ProgressManager& manager = *context->GetProgressManager();
    EngineProgressItemSource source;

    // 2^40 needs a shift of 10, as the second test shows, so halves and quarters of it still land
    // on exact percentages.
    const int64_t big = int64_t(1) << 40; // a file beyond the items' 32-bit amounts
    // A zero total with zero added must show 0 rather than divide by zero, and 150 + 100 of 200 is
    // held at 100.
    const ProgressCase cases[] = {
        {200, {50}, 25},      {200, {150, 100}, 100}, // more than the total stays at 100
        {big, {big / 2}, 50}, {big, {big / 4, big / 2}, 75}, {big + 3, {big + 3}, 100}, {0, {0}, 0},
    };
    for (const ProgressCase& c : cases)
    {
        // The edit lock is held for the whole case, so creating the item, updating it and removing
        // it from the manager all happen under it.
        EngineContext::EditLock lock(*context);
        auto item = source.CreateItem(context.get(), "Copying", c.total);
        ASSERT_EQ(manager.GetNumChildren(), 1) << c.total;
        auto* shown = dynamic_cast<GlobalProgressItem*>(manager.GetChild(0));
        ASSERT_NE(shown, nullptr);
        EXPECT_STREQ(shown->GetName(), "Copying");
        for (const int64_t amount : c.added)
            item->AddProgress(amount);
        EXPECT_EQ(shown->GetValue().ToInt(), c.percent) << c.total;
        item->SetProgress(0);
        EXPECT_EQ(shown->GetValue().ToInt(), 0) << c.total;
        // Releasing the last owner of the item is what takes its child out of the manager.
        item.reset();
        EXPECT_EQ(manager.GetNumChildren(), 0) << c.total;
    }
}

// The shift is the smallest that brings a total down to INT32_MAX or below. 2^31 needs 1, 2^40
// needs 10 (to 2^30), and INT64_MAX needs 32 (to 2^31 - 1).
TEST(EngineProgressItemSource, ScaleShiftBringsEveryAmountInto32Bits)
{
    const struct
    {
        int64_t total;
        int shift;
    } cases[] = {
        {0, 0}, {INT32_MAX, 0}, {int64_t(INT32_MAX) + 1, 1}, {int64_t(1) << 40, 10}, {INT64_MAX, 32}};
    for (const auto& c : cases)
        EXPECT_EQ(EngineProgressItemSource::GetScaleShift(c.total), c.shift) << c.total;
}
