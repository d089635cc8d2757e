/*
 * Checks progress items, which hold a done count against a total and show it as a truncated,
 * clipped percentage. Global items register under the engine's progress manager for their lifetime
 * unless a static switch turns that off. Every item publishes its value through notifications. The
 * fixture restores the switch on teardown, and the last test drives one item from four threads
 * while the main thread reads under the edit lock.
 */
#include "ParameterTesting.h"

#include "Object/Progress/ProgressManager.h"
#include "Parameter/Objects/ProgressItem.h"
#include "Parameter/PercentParameterDescriptor.h"

#include <gtest/gtest.h>

#include <thread>

using namespace ParameterTesting;

namespace
{

struct ProgressItemTest : ::testing::Test
{
    // SetProgressEnabled is a static switch, so it is turned back on whatever state a test left it
    // in.
    ~ProgressItemTest() override { GlobalProgressItem::SetProgressEnabled(true); }

    static int32_t Shown(ProgressItem& item) { return item.GetValue().ToInt(); }

    std::unique_ptr<EngineContext> context = MakeEngineContext();
    ProgressManager& manager = *context->GetProgressManager();
};

} // namespace

TEST_F(ProgressItemTest, ThePercentageIsTruncated)
{
    GlobalProgressItem item(context.get(), "Loading", 400);
    EXPECT_STREQ(item.GetName(), "Loading");
    EXPECT_EQ(item.GetParameterDescriptor(), &PercentParameterDescriptor::GetPercentUnsigned());
    EXPECT_FALSE(item.IsValueEditable());
    EXPECT_EQ(Shown(item), 0);

    item.AddProgress(100);
    item.AddProgress(100);
    // 200 of 400 is 50 percent.
    EXPECT_EQ(Shown(item), 50);
    item.SetProgress(399);
    EXPECT_EQ(Shown(item), 99) << "the fraction is dropped";

    item.SetProgress(100);
    // Passing false keeps the done count at 100, so 100 of 200 shows 50. Passing true also resets
    // the count, so it shows 0.
    item.SetTotal(200, false);
    EXPECT_EQ(Shown(item), 50);
    item.SetTotal(200, true);
    EXPECT_EQ(Shown(item), 0);
    EXPECT_EQ(item.GetDone(), 0);
}

TEST_F(ProgressItemTest, PercentagesOutsideTheRangeAreClippedAndNothingOverflows)
{
    // The percentage truncates toward zero: 2 / 3 gives 66 and -1 / 3 gives -33. A zero total
    // gives 0, and INT32_MAX of 1 comes back as 2000000000 rather than wrapping.
    const struct
    {
        int32_t done;
        int32_t total;
        int32_t percentage;
    } cases[] = {
        {1, 3, 33},      {2, 3, 66},      {0, 0, 0},    {5, 0, 0},
        {300, 200, 150}, {-50, 100, -50}, {-1, 3, -33}, {INT32_MAX, 1, 2000000000},
        {7, -7, -100},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgressItem::ComputePercentage(c.done, c.total), c.percentage) << c.done << "/" << c.total;

    GlobalProgressItem item(context.get(), "Import", 100);
    item.SetProgress(150);
    EXPECT_EQ(Shown(item), 100) << "the descriptor clips";
    item.SetProgress(-20);
    EXPECT_EQ(Shown(item), 0);
    item.SetProgress(INT32_MAX);
    item.AddProgress(INT32_MAX);
    EXPECT_EQ(item.GetDone(), INT32_MAX) << "the sum saturates";
}

TEST_F(ProgressItemTest, GlobalItemsAreListedUnderTheProgressManagerWhileTheyExist)
{
    EXPECT_STREQ(manager.GetName(), "Progress");
    NotificationLog log;
    log.Watch(manager);
    {
        GlobalProgressItem first(context.get(), "First", 10);
        GlobalProgressItem second(context.get(), "Second", 10);
        ASSERT_EQ(manager.GetNumChildren(), 2);
        EXPECT_EQ(manager.GetChild(1), &second);
        EXPECT_EQ(EngineContextOf(second.GetObjectTree()), context.get());
    }
    EXPECT_EQ(manager.GetNumChildren(), 0);
    // Each item joins the manager when constructed and leaves in its destructor. So second, which
    // is destroyed first, is removed at position 1 before first is removed at 0.
    EXPECT_EQ(log.Entries(),
              (std::vector<std::string>{"child added 0+1: Progress", "child added 1+1: Progress",
                                        "child removed 1+1: Progress", "child removed 0+1: Progress"}));

    // With the switch off an item is not listed but still publishes its value.
    GlobalProgressItem::SetProgressEnabled(false);
    GlobalProgressItem hidden(context.get(), "Hidden", 4);
    EXPECT_EQ(manager.GetNumChildren(), 0);
    NotificationLog values;
    values.Watch(hidden);
    hidden.AddProgress(1);
    EXPECT_EQ(Shown(hidden), 25);
    EXPECT_EQ(values.Count("value changed 2: Hidden"), 1u);

    // A plain ProgressItem is made without an engine context and does not join the manager.
    ProgressItem plain("Plain", 2);
    plain.SetTotal(4, false);
    EXPECT_EQ(manager.GetNumChildren(), 0);
}

TEST_F(ProgressItemTest, WorkersReportUnderTheEditLock)
{
    GlobalProgressItem item(context.get(), "Parallel", 4000);
    NotificationLog log;
    log.Watch(item);

    std::vector<std::thread> workers;
    // Four workers add 500 each, giving 2000 of 4000, so the final percentage is 50.
    for (int i = 0; i < 4; ++i)
        workers.emplace_back(
            [&item]
            {
                for (int step = 0; step < 500; ++step)
                    item.AddProgress(1);
            });
    for (int step = 0; step < 200; ++step)
    {
        // Each read takes the edit read lock, and the shown value must stay within 0..50 however
        // the workers interleave.
        EngineContext::EditReadLock lock(*context);
        const int32_t shown = Shown(item);
        EXPECT_TRUE(shown >= 0 && shown <= 50) << shown;
    }
    for (auto& worker : workers)
        worker.join();

    EXPECT_EQ(item.GetDone(), 2000);
    EXPECT_EQ(Shown(item), 50);
}
