// The USB boot screen: its incompatible-products list, what each state shows and where, the boot
// stages, and what Cancel and a new package do to a running worker and to the boot's abort flag.

#include "UsbBootScreenFixture.h"

#include "../../Shell/TextFitChecker.h"

#include "BinaryData.h"
#include "Shell/CommonLookAndFeel.h"
#include "Shell/JapaneseUserLanguage.h"
#include "Shell/TintedImageComponent.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace Corvane::Common;
using namespace Corvane::Common::Testing;

namespace
{
using Bounds = juce::Rectangle<int>;
using ProductList = UsbBootComponent::CompatibleProductListComponent;

// Tests of the USB boot screen, built on the fixture's scripted screen and mostly driven through
// Load, which hands a package over and runs messages until validation ends. Each test then checks
// the state, the status text, and which children are visible and where. The worker's transfer step
// is replaced by lambdas. TransferStatesTest holds the worker at numbered points with a mutex and
// condition variable so the message thread can inspect each stage. DeviceSearchTest spins until
// usb_boot_abort is raised, so Cancel and a new package can be checked against a running search.
// Texts collects the row labels of product-list items in their order, for comparison with string
// arrays.
juce::StringArray Texts(const juce::OwnedArray<ProductList::BoxedItem>& items)
{
    juce::StringArray texts;
    for (auto* item : items)
        texts.add(item->GetText());
    return texts;
}

//==============================================================================
TEST_F(UsbBootScreenTest, ConstructionMakesTheWorkerAndTheInstructionEditors)
{
    // A plain UsbBootComponent rather than the fixture's scripted screen, so the checks see the
    // worker the screen makes for itself.
    UsbBootComponent plain(context, header);

    // The cast checks the thread's type; ASSERT ends the test here rather than dereferencing null
    // below.
    auto* worker = dynamic_cast<UsbBootComponent::InstallContentThread*>(plain.GetThread());
    ASSERT_NE(worker, nullptr);
    EXPECT_EQ(worker->getThreadName(), "UpdaterThread");
    EXPECT_FALSE(worker->cancelRequested);
    // Nothing has called ResetProgress yet, so the worker holds no step count.
    EXPECT_EQ(worker->total, 0u);
    EXPECT_EQ(plain.getName(), "USB Boot Utility");

    for (auto* editor : {&plain.GetInstructionsText(), &plain.GetWarningText()})
    {
        EXPECT_TRUE(editor->isReadOnly());
        EXPECT_TRUE(editor->isMultiLine());
        EXPECT_FALSE(editor->areScrollbarsShown());
        // The background colour is fully transparent, so the read-only editors paint no box of
        // their own.
        EXPECT_EQ(editor->findColour(CommonLookAndFeel::readOnlyEditorBackgroundColourId),
                  juce::Colour(0x00000000));
    }
    // Only Windows offers to scan or repair the drive; this platform's warning does not speak of it.
    EXPECT_EQ(plain.GetWarningText().getText(),
              "WARNING!\nDO NOT SCAN, FIX, OR RE-FORMAT THE DRIVE.\n"
              "The instrument will temporarily appear as a connected USB drive.\n"
              "Changing this drive may render the instrument inoperable.");
    // No package has been set, so there is no instructions image to show.
    EXPECT_FALSE(plain.GetInstructionsPicture().getImage().isValid());
}

TEST_F(UsbBootScreenTest, TheDriveWarningInJapaneseSpeaksOfThisPlatform)
{
    // The mappings are installed before the screen is built, so the warning text it sets while
    // being constructed is already the translated one.
    const ScopedMappings japanese(juce::String::fromUTF8(BinaryData::jaJP_txt, BinaryData::jaJP_txtSize));
    UsbBootComponent plain(context, header);

    const auto warning = plain.GetWarningText().getText();
    // Comparing with GetDriveWarning ties the editor's text to that function under the same
    // mappings.
    EXPECT_EQ(warning, UsbBootComponent::GetDriveWarning());
    EXPECT_TRUE(warning.startsWith(juce::CharPointer_UTF8("\xe8\xad\xa6\xe5\x91\x8a")))
        << warning; // translated
    EXPECT_FALSE(warning.contains("Windows")) << warning;
}

//==============================================================================
struct TokenCase
{
    // Passed as the second call's argument to AddIncompatibleProducts.
    const char* text;
    std::vector<const char*> expected; // after "Zelm Beta" was listed
};

class IncompatibleTokenTest : public UsbBootScreenTest, public testing::WithParamInterface<TokenCase>
{
};

TEST_P(IncompatibleTokenTest, AddsEachNewTokenAsItStands)
{
    // Gives the list an existing entry that each case's duplicates are measured against.
    screen.AddIncompatibleProducts("Zelm Beta");
    screen.AddIncompatibleProducts(GetParam().text);

    juce::StringArray expected;
    for (const auto* name : GetParam().expected)
        expected.add(name);
    EXPECT_EQ(screen.GetIncompatibleProducts(), expected);
}

// The cases show the splitting rule: on commas only, with no trimming, no quote handling and
// case-sensitive matching. An empty argument adds nothing, but empty tokens inside or after the
// text are kept. A token equal to an entry already listed is skipped, so "A, A,A" adds "A" and "
// A" and drops the third token.
INSTANTIATE_TEST_SUITE_P(Tokens, IncompatibleTokenTest,
                         testing::Values(TokenCase{"", {"Zelm Beta"}}, TokenCase{"Zelm Beta", {"Zelm Beta"}},
                                         TokenCase{"zelm beta", {"Zelm Beta", "zelm beta"}},
                                         TokenCase{"A,,B", {"Zelm Beta", "A", "", "B"}},
                                         TokenCase{"A, A,A", {"Zelm Beta", "A", " A"}},
                                         TokenCase{"Zelm Gamma,", {"Zelm Beta", "Zelm Gamma", ""}},
                                         TokenCase{"\"A,B\"", {"Zelm Beta", "\"A", "B\""}}));

TEST_F(UsbBootScreenTest, NewPackageStartsTheListAfreshWithItsProductListText)
{
    RestorePackageBuilder package;
    package.Set("incompatibleProducts", "Zelm Gamma,Zelm Beta");
    const auto bytes = package.Build();

    // The caller's text comes first and the package's list is appended without its duplicate:
    // Beta, Delta, then Gamma, with the second Beta skipped.
    Load(bytes, "Zelm Beta,Zelm Delta");
    EXPECT_EQ(screen.GetIncompatibleProducts(), juce::StringArray({"Zelm Beta", "Zelm Delta", "Zelm Gamma"}));

    // The same bytes with no caller text give only the package's list in its own order, so the
    // list starts empty for each package rather than growing.
    Load(bytes);
    EXPECT_EQ(screen.GetIncompatibleProducts(), juce::StringArray({"Zelm Gamma", "Zelm Beta"}));
}

//==============================================================================
TEST_F(UsbBootScreenTest, ReadyStateShowsInstructionsPictureAndProducts)
{
    RestorePackageBuilder package;
    package.Set("product", "Zelm Alpha (original)");
    const auto bytes = package.Build();

    Load(bytes, "Zelm Beta");

    ASSERT_EQ(screen.GetCurrentState(), UsbBootComponent::ready);
    // The status drops the parenthesised mark from the product name, while the list at the end of
    // this test keeps it.
    EXPECT_EQ(Status(), "Start the Zelm Alpha in USB Boot Mode.");
    EXPECT_EQ(screen.GetStatusLabel().getJustificationType(), juce::Justification::centredLeft);
    EXPECT_EQ(screen.GetInstructionsText().getText(), "Hold SHIFT and power on the Zelm Alpha.");
    EXPECT_TRUE(screen.GetInstructionsText().isVisible());
    EXPECT_FALSE(screen.GetWarningText().isVisible());
    EXPECT_TRUE(screen.GetInstructionsPicture().isVisible());
    // The picture shows the image the screen decoded from the package.
    EXPECT_EQ(screen.GetInstructionsPicture().getImage(), screen.GetInstructionsImage());
    EXPECT_EQ(screen.GetInstructionsPicture().getImagePlacement().getFlags(),
              juce::RectanglePlacement::fillDestination);
    EXPECT_TRUE(screen.GetProductList().isVisible());
    EXPECT_FALSE(screen.GetProgressBar().isVisible());
    EXPECT_TRUE(screen.GetStartButton().isVisible());
    EXPECT_EQ(screen.GetStartButton().getButtonText(), "Start");
    EXPECT_TRUE(screen.GetCancelButton().isVisible());
    EXPECT_EQ(screen.GetCancelButton().getButtonText(), "Cancel");
    EXPECT_FALSE(context.IsBusy());

    // The list names the package's product as it is, mark included.
    const auto& list = screen.GetProductList();
    EXPECT_EQ(Texts(list.GetCompatibleItems()), juce::StringArray("Zelm Alpha (original)"));
    EXPECT_EQ(Texts(list.GetIncompatibleItems()), juce::StringArray("Zelm Beta"));
    // One check mark for each compatible row and none for incompatible ones.
    EXPECT_EQ(list.GetCheckMarks().size(), 1);
    EXPECT_TRUE(list.GetCompatibleItems()[0]->IsCompatible());
    EXPECT_FALSE(list.GetIncompatibleItems()[0]->IsCompatible());

    // The column runs from x 150 and is 500 wide on the 800-wide screen.
    EXPECT_EQ(screen.GetStatusLabel().getBounds(), Bounds(150, 20, 500, 20));
    // The status runs from y 20 to 40 and the instructions start 8 pixels below it, ending at 298
    // (48 + 250).
    EXPECT_EQ(screen.GetInstructionsText().getBounds(), Bounds(150, 48, 500, 250));
    // The list takes the column's right 150 pixels (x 500 to 650) from y 298 down to 603.
    EXPECT_EQ(screen.GetProductList().getBounds(), Bounds(500, 298, 150, 305));
    // The picture fills what is left to the list's left, 345 = 500 - 150 - 5, with a 5-pixel gap.
    EXPECT_EQ(screen.GetInstructionsPicture().getBounds(), Bounds(150, 298, 345, 240));
    // Both buttons sit on the list's bottom edge, 578 = 603 - 25; Start's right edge, 395 + 100,
    // meets the picture's.
    EXPECT_EQ(screen.GetCancelButton().getBounds(), Bounds(150, 578, 100, 25));
    EXPECT_EQ(screen.GetStartButton().getBounds(), Bounds(395, 578, 100, 25));
}

TEST_F(UsbBootScreenTest, ReadyStateWithoutAPictureShowsAnEmptyArea)
{
    RestorePackageBuilder package;
    package.image = TextBytes("no picture");
    const auto bytes = package.Build();

    Load(bytes);

    ASSERT_EQ(screen.GetCurrentState(), UsbBootComponent::ready);
    EXPECT_TRUE(screen.GetInstructionsPicture().isVisible());
    EXPECT_FALSE(screen.GetInstructionsPicture().getImage().isValid());
}

TEST_F(UsbBootScreenTest, ValidatingStateHidesTheScreensOwnChildren)
{
    const auto bytes = RestorePackageBuilder().Build();
    Load(bytes);
    ASSERT_EQ(screen.GetCurrentState(), UsbBootComponent::ready);

    // Validation waits on the clock until the test lets it go on.
    juce::WaitableEvent release(true);
    // The event is manual-reset, so once signalled it stays open for every later sleep; the
    // minute's limit keeps a failed test from hanging.
    clock.onSleep = [&release](std::int64_t) { release.wait(60000); };
    // SetPackage is called directly because Load would wait for validation to end, which cannot
    // happen before release is signalled.
    screen.SetPackage(bytes.getData(), bytes.getSize(), {});
    // Delivers the pending state change at once, so the checks below see the validating state.
    screen.handleUpdateNowIfNeeded();

    EXPECT_EQ(screen.GetCurrentState(), UsbBootComponent::validating);
    EXPECT_EQ(Status(), "Validating files...");
    EXPECT_FALSE(screen.GetInstructionsText().isVisible());
    EXPECT_FALSE(screen.GetWarningText().isVisible());
    EXPECT_FALSE(screen.GetInstructionsPicture().isVisible());
    EXPECT_FALSE(screen.GetProductList().isVisible());
    EXPECT_TRUE(screen.GetProgressBar().isVisible());
    EXPECT_FALSE(screen.GetStartButton().isVisible());
    // Validation moves the status to y 70, puts the bar 60 pixels under it, and centres Cancel:
    // 350 = (800 - 100) / 2, 178 = 130 + 8 + 40.
    EXPECT_EQ(screen.GetStatusLabel().getBounds(), Bounds(150, 70, 500, 20));
    EXPECT_EQ(screen.GetProgressBar().getBounds(), Bounds(150, 130, 500, 8));
    EXPECT_EQ(screen.GetCancelButton().getBounds(), Bounds(350, 178, 100, 25));

    release.signal();
    // Waiting for ready lets the worker end before the fixture is destroyed.
    EXPECT_TRUE(RunMessagesUntil([this] { return screen.GetCurrentState() == UsbBootComponent::ready; }));
}

TEST_F(UsbBootScreenTest, AValidationAfterTheReadyStateCentresItsStatusAsTheFirstDoes)
{
    const auto bytes = RestorePackageBuilder().Build();
    // Starts a validation, records the status justification while it runs, then waits until the
    // screen has settled back in ready.
    const auto justificationWhileValidating = [&]
    {
        screen.SetPackage(bytes.getData(), bytes.getSize(), {});
        screen.handleUpdateNowIfNeeded();
        EXPECT_EQ(Status(), "Validating files...");
        const auto justification = screen.GetStatusLabel().getJustificationType().getFlags();
        EXPECT_TRUE(RunMessagesUntil([this] { return screen.IsSettledIn(UsbBootComponent::ready); }));
        return justification;
    };

    EXPECT_EQ(justificationWhileValidating(), juce::Justification::centred);
    // The ready state lines its status up with the instructions below it.
    EXPECT_EQ(screen.GetStatusLabel().getJustificationType().getFlags(), juce::Justification::centredLeft);

    // Cancel, then the saved package loaded again.
    screen.buttonClicked(&screen.GetCancelButton());
    // The ready state's left alignment must not carry into the next validation.
    EXPECT_EQ(justificationWhileValidating(), juce::Justification::centred);
}

//==============================================================================
/** A transfer that reports the boot stages and waits at each point until the test lets it go on. */
class TransferStatesTest : public UsbBootScreenTest
{
protected:
    TransferStatesTest()
    {
        // The package is loaded, and its validation ended, before the transfer step is scripted.
        Load(bytes);
        screen.worker->transfer = [this]
        {
            // Five steps, so stage 1 later shows as 1 / 5 = 0.2 on the bar.
            screen.worker->ResetProgress(5);
            // Stage 0 keeps the plain transferring state; stage 1 moves the screen to
            // transferringLocked, where Cancel is hidden.
            screen.SetBootStage(0);
            PauseAt(1);
            screen.SetBootStage(1);
            PauseAt(2);
            // Set before the failure check, so both endings first show this status; a failing
            // return then replaces it with failWith.
            screen.SetStatusText("Files written successfully.");
            // A non-empty return is what sends the screen to failed with that text as its status.
            if (failWith.isNotEmpty())
                return failWith;
            screen.RequestState(UsbBootComponent::done);
            return juce::String();
        };
    }

    // The gate's mutex and condition variable are destroyed right after this body, while the
    // screen's worker could still wait on them. Letting every point pass and joining first
    // prevents that.
    ~TransferStatesTest() override
    {
        // The worker may still wait at a point: it has to be gone before the gate is.
        Let(99);
        screen.worker->waitForThreadToExit(60000);
    }

    /** On the worker: waits until the test lets it past the point (a minute at most, against a hang). */
    void PauseAt(int point)
    {
        // Published before waiting, so the message thread can see which point the worker has
        // reached.
        reached = point;
        std::unique_lock<std::mutex> guard(goLock);
        // The predicate compares with go, so a Let issued before the worker arrives still lets it
        // straight through.
        goChanged.wait_for(guard, std::chrono::minutes(1), [this, point] { return go >= point; });
    }

    /** Lets the worker past every point up to this one. */
    void Let(int point)
    {
        {
            // go changes under the lock, so a waiter cannot check the predicate between the write
            // and the notify and miss the change.
            const std::lock_guard<std::mutex> guard(goLock);
            go = point;
        }
        goChanged.notify_all();
    }

    bool RunUntilReached(int point, int state)
    {
        // Both conditions are needed: the worker reaches the point at once, but the state it
        // requested arrives later through an asynchronous update.
        return RunMessagesUntil([&] { return reached == point && screen.GetCurrentState() == state; });
    }

    const juce::MemoryBlock bytes = RestorePackageBuilder().Set("product", "Zelm Alpha (original)").Build();
    std::atomic<int> reached{0};
    int go = 0; // guarded by goLock
    std::mutex goLock;
    std::condition_variable goChanged;
    // Empty means the scripted transfer succeeds.
    juce::String failWith;
};

TEST_F(TransferStatesTest, WalksThroughTransferLockedAndDone)
{
    screen.buttonClicked(&screen.GetStartButton());
    // Stage 0 (waiting for the device) leaves Cancel available.
    ASSERT_TRUE(RunUntilReached(1, UsbBootComponent::transferring));

    // As in ready, the product name appears without its mark.
    EXPECT_EQ(Status(), "Waiting for Zelm Alpha in USB Boot Mode...");
    EXPECT_EQ(screen.GetStatusLabel().getJustificationType(), juce::Justification::centred);
    EXPECT_FALSE(screen.GetInstructionsText().isVisible());
    EXPECT_TRUE(screen.GetWarningText().isVisible());
    EXPECT_FALSE(screen.GetInstructionsPicture().isVisible());
    EXPECT_FALSE(screen.GetProductList().isVisible());
    EXPECT_TRUE(screen.GetProgressBar().isVisible());
    EXPECT_FALSE(screen.GetStartButton().isVisible());
    EXPECT_TRUE(screen.GetCancelButton().isVisible());
    EXPECT_EQ(screen.GetStatusLabel().getBounds(), Bounds(150, 70, 500, 20));
    EXPECT_EQ(screen.GetProgressBar().getBounds(), Bounds(150, 130, 500, 8));
    // The warning sits 40 pixels under the bar, and Cancel sits 40 below the warning (348 = 178 +
    // 130 + 40).
    EXPECT_EQ(screen.GetWarningText().getBounds(), Bounds(150, 178, 500, 130));
    EXPECT_EQ(screen.GetCancelButton().getBounds(), Bounds(350, 348, 100, 25));

    // Past point 1 the transfer sets stage 1, which locks the screen.
    Let(1);
    ASSERT_TRUE(RunUntilReached(2, UsbBootComponent::transferringLocked));
    EXPECT_FALSE(screen.GetCancelButton().isVisible());
    EXPECT_TRUE(screen.GetWarningText().isVisible());
    EXPECT_NEAR(screen.GetProgressBar().GetProgress(), 0.2, 1e-6); // stage 1 of 5

    Let(2);
    ASSERT_TRUE(RunMessagesUntil([this] { return screen.GetCurrentState() == UsbBootComponent::done; }));
    // Flushes messages queued after the state change, such as the status text set by the transfer.
    RunPendingMessages();
    EXPECT_EQ(Status(), "Files written successfully.");
    EXPECT_EQ(screen.GetInstructionsText().getText(), "The Zelm Alpha is restored.");
    EXPECT_TRUE(screen.GetInstructionsText().isVisible());
    EXPECT_FALSE(screen.GetWarningText().isVisible());
    EXPECT_FALSE(screen.GetProgressBar().isVisible());
    EXPECT_FALSE(screen.GetStartButton().isVisible());
    EXPECT_TRUE(screen.GetCancelButton().isVisible());
    EXPECT_EQ(screen.GetCancelButton().getButtonText(), "Done");
    EXPECT_EQ(screen.GetStatusLabel().getBounds(), Bounds(150, 70, 500, 20));
    // With the warning gone, the instructions take its place under the status, and Cancel sits 30
    // pixels below them (260 = 130 + 100 + 30).
    EXPECT_EQ(screen.GetInstructionsText().getBounds(), Bounds(150, 130, 500, 100));
    EXPECT_EQ(screen.GetCancelButton().getBounds(), Bounds(350, 260, 100, 25));
    EXPECT_FALSE(context.IsBusy());

    // Done closes the screen with the done flag; the next package's validation says Cancel again.
    std::vector<bool> closes;
    // wasDone tells whether the screen was in done when it closed.
    screen.onClose = [&closes](bool wasDone) { closes.push_back(wasDone); };
    screen.buttonClicked(&screen.GetCancelButton());
    EXPECT_EQ(closes, std::vector<bool>{true});

    // A new package after done must bring back the Cancel label and hide the done instructions.
    screen.SetPackage(bytes.getData(), bytes.getSize(), {});
    screen.handleUpdateNowIfNeeded();
    EXPECT_EQ(screen.GetCancelButton().getButtonText(), "Cancel");
    EXPECT_FALSE(screen.GetInstructionsText().isVisible());
    // The result is not asserted; the wait only lets the worker finish before teardown.
    RunMessagesUntil([this] { return screen.GetCurrentState() == UsbBootComponent::ready; });
}

TEST_F(TransferStatesTest, FailureAfterTheLockShowsCancelAgain)
{
    failWith = "Internal Error. USB Boot Mode Failure.";
    // Released before Start, so the worker passes point 1 without stopping, since go already
    // equals 1.
    Let(1);
    screen.buttonClicked(&screen.GetStartButton());
    ASSERT_TRUE(RunUntilReached(2, UsbBootComponent::transferringLocked));
    EXPECT_FALSE(screen.GetCancelButton().isVisible());

    Let(2);
    ASSERT_TRUE(RunMessagesUntil([this] { return screen.GetCurrentState() == UsbBootComponent::failed; }));
    RunPendingMessages();
    EXPECT_EQ(Status(), "Internal Error. USB Boot Mode Failure.");
    EXPECT_TRUE(screen.GetCancelButton().isVisible());
    EXPECT_EQ(screen.GetCancelButton().getButtonText(), "Cancel");
    EXPECT_FALSE(screen.GetStartButton().isVisible());
    EXPECT_TRUE(screen.GetWarningText().isVisible());
    // The warning stays visible after the failure, so Cancel keeps its transferring place.
    EXPECT_EQ(screen.GetCancelButton().getBounds(), Bounds(350, 348, 100, 25));
}

//==============================================================================
TEST_F(UsbBootScreenTest, CancelDuringValidationRaisesTheAbortFlagUntilTheNextPackage)
{
    const auto first = RestorePackageBuilder().Build();
    const auto second = RestorePackageBuilder().Set("product", "Zelm Beta").Build();

    // The validation's pause holds the worker until Cancel has raised its flag.
    std::atomic<bool> inValidation{false};
    // Runs on the worker inside validation's pause and spins until Cancel has raised the worker's
    // flag, so the cancel lands mid-validation.
    clock.onSleep = [this, &inValidation](std::int64_t)
    {
        inValidation = true;
        while (!Worker().cancelRequested)
            juce::Thread::sleep(1);
    };
    std::vector<bool> closes;
    screen.onClose = [&closes](bool wasDone) { closes.push_back(wasDone); };

    screen.SetPackage(first.getData(), first.getSize(), {});
    // Cancel is clicked only once the worker is known to be inside the pause.
    ASSERT_TRUE(RunMessagesUntil([&inValidation] { return inValidation.load(); }));
    // buttonClicked returns only after the worker has stopped, which the next check relies on.
    screen.buttonClicked(&screen.GetCancelButton());

    // Cancel has waited for the worker: the bytes are free to go.
    EXPECT_FALSE(screen.GetThread()->isThreadRunning());
    // Cancel raises the boot's abort flag, and it stays raised after the screen has closed.
    EXPECT_EQ(usb_boot_abort.load(), 1);
    EXPECT_EQ(closes, std::vector<bool>{false});

    // Cleared so the next validation's pauses return at once instead of spinning.
    clock.onSleep = nullptr;
    Load(second);
    // Loading a package lowers the flag again.
    EXPECT_EQ(usb_boot_abort.load(), 0);
    EXPECT_EQ(screen.GetCurrentState(), UsbBootComponent::ready);
    EXPECT_EQ(Status(), "Start the Zelm Beta in USB Boot Mode.");
}

/** A transfer that stands for the boot's device search: it ends only when the abort flag is raised. */
class DeviceSearchTest : public UsbBootScreenTest
{
protected:
    DeviceSearchTest()
    {
        // The package is validated before the transfer is scripted, so only the transfer waits on
        // the flag.
        Load(bytes);
        screen.worker->transfer = [this]
        {
            searching = true;
            // The flag is a plain byte with nothing to wait on; the minute only guards against a hang.
            const auto deadline = juce::Time::getMillisecondCounter() + 60000;
            // Polls until the flag is raised or a minute has passed.
            while (usb_boot_abort == 0 && juce::Time::getMillisecondCounter() < deadline)
                juce::Thread::sleep(1);
            // Records whether the loop ended on a raised flag; a timeout leaves this false.
            aborted = usb_boot_abort == 1;
            return juce::String();
        };
        screen.buttonClicked(&screen.GetStartButton());
        // The result is not checked here; each test asserts searching itself.
        RunMessagesUntil([this] { return searching.load(); });
    }

    const juce::MemoryBlock bytes = RestorePackageBuilder().Build();
    std::atomic<bool> searching{false}, aborted{false};
};

TEST_F(DeviceSearchTest, CancelAbortsTheSearchAndWaitsForIt)
{
    ASSERT_TRUE(searching);
    // Cancel joins the worker, so aborted is already final when it is read.
    screen.buttonClicked(&screen.GetCancelButton());

    EXPECT_TRUE(aborted);
    EXPECT_FALSE(screen.GetThread()->isThreadRunning());
    EXPECT_EQ(usb_boot_abort.load(), 1);
}

TEST_F(DeviceSearchTest, NewPackageEndsASearchStillRunningAndLowersTheFlag)
{
    ASSERT_TRUE(searching);
    const auto next = RestorePackageBuilder().Set("product", "Zelm Gamma").Build();

    // Loading during the search has to raise the flag to end it, then lower it for the new
    // package: aborted is true, yet the flag reads 0 afterwards.
    Load(next);

    EXPECT_TRUE(aborted);
    EXPECT_EQ(usb_boot_abort.load(), 0);
    EXPECT_EQ(screen.GetPackageProduct(), "Zelm Gamma");
}

//==============================================================================
TEST_F(UsbBootScreenTest, NarrowScreenGivesTheColumnNoWidth)
{
    const auto bytes = RestorePackageBuilder().Build();
    Load(bytes);
    // The column is the width less 150 on each side: 800 gives 500, while 280 gives -20, clamped
    // to 0.
    screen.setSize(280, 644);

    EXPECT_EQ(screen.GetStatusLabel().getBounds(), Bounds(150, 20, 0, 20));
    EXPECT_EQ(screen.GetProductList().getWidth(), 0);
}

TEST_F(UsbBootScreenTest, ShortScreenCutsTheReadyColumnShort)
{
    const auto bytes = RestorePackageBuilder().Build();
    Load(bytes);
    screen.setSize(800, 400);

    EXPECT_EQ(screen.GetInstructionsText().getBounds(), Bounds(150, 48, 500, 250));
    // Only the part below the instructions is cut: both start at 298 and stop at the screen's
    // bottom, 400 - 298 = 102.
    EXPECT_EQ(screen.GetProductList().getBounds(), Bounds(500, 298, 150, 102));
    EXPECT_EQ(screen.GetInstructionsPicture().getBounds(), Bounds(150, 298, 345, 102));
}

//==============================================================================
class ProductListTest : public LookAndFeelTest
{
protected:
    // A list on its own, outside any screen, sized by each test.
    ProductList list;
};

TEST_F(ProductListTest, CompatibleRowsWithCheckMarksThenIncompatibleRows)
{
    list.setSize(150, 305);
    list.SetProducts({"Zelm Alpha"}, {"Zelm Beta", "Zelm Gamma"});

    ASSERT_EQ(list.GetCheckMarks().size(), 1);
    // The mark sits 4 pixels down in its 25-high row, and rows start at x 20 with the remaining
    // 130 pixels of the 150.
    EXPECT_EQ(list.GetCheckMarks()[0]->getBounds(), Bounds(0, 4, 16, 17));
    EXPECT_EQ(list.GetCompatibleItems()[0]->getBounds(), Bounds(20, 0, 130, 25));
    // Rows step by 33 (25 plus an 8-pixel gap), and the incompatible group starts 16 pixels
    // further down: 49 = 33 + 16, then 82 = 49 + 33.
    EXPECT_EQ(list.GetIncompatibleItems()[0]->getBounds(), Bounds(20, 49, 130, 25));
    EXPECT_EQ(list.GetIncompatibleItems()[1]->getBounds(), Bounds(20, 82, 130, 25));
    for (auto* item : list.GetIncompatibleItems())
        EXPECT_TRUE(item->isVisible());

    // A second fill replaces the first.
    list.SetProducts({"Zelm Delta", "Zelm Epsilon"}, {});
    EXPECT_EQ(Texts(list.GetCompatibleItems()), juce::StringArray({"Zelm Delta", "Zelm Epsilon"}));
    EXPECT_EQ(list.GetIncompatibleItems().size(), 0);
    EXPECT_EQ(list.GetCheckMarks().size(), 2);
    EXPECT_EQ(list.GetCompatibleItems()[1]->getBounds(), Bounds(20, 33, 130, 25));
    // Two rows plus two marks: the first fill's children are removed, not just hidden.
    EXPECT_EQ(list.getNumChildComponents(), 4);
}

TEST_F(ProductListTest, RowsShrinkToWhatIsLeft)
{
    list.setSize(150, 40);
    list.SetProducts({"Zelm Alpha"}, {"Zelm Beta"});

    // Rows past the list's bottom are clamped to it with zero height rather than placed outside.
    EXPECT_EQ(list.GetIncompatibleItems()[0]->getBounds(), Bounds(20, 40, 130, 0));

    list.setSize(150, 6);
    // Resizing lays the rows out again without a new SetProducts, and the mark collapses to zero
    // height.
    EXPECT_EQ(list.GetCheckMarks()[0]->getBounds(), Bounds(0, 4, 16, 0));
}

TEST_F(ProductListTest, IncompatibleItemsAreFramedAndStruckThroughInRed)
{
    const auto isRed = [](juce::Colour c)
    { return c.getRed() > 200 && c.getGreen() < 80 && c.getBlue() < 80; };
    // Counts red pixels in a band inset 3 pixels from the frame and left of the text, so only a
    // line drawn through the box can be counted.
    const auto redInside = [&isRed](const juce::Image& image)
    {
        int count = 0;
        for (int y = 3; y < image.getHeight() - 3; ++y)
            for (int x = 3; x < 20; ++x) // left of the centred text
                count += isRed(image.getPixelAt(x, y)) ? 1 : 0;
        return count;
    };

    // The second argument is the compatibility flag that IsCompatible reports.
    ProductList::BoxedItem compatible("Zelm Alpha", true), incompatible("Zelm Beta", false);
    compatible.setSize(120, 25);
    incompatible.setSize(120, 25);
    EXPECT_TRUE(compatible.isVisible());

    const auto good = Render(compatible);
    const auto bad = Render(incompatible);

    // Corner pixels sample the frame: both opposite corners of the compatible box share one
    // colour, and the incompatible box's frame differs.
    EXPECT_EQ(Pixel(good, 0, 0), 0xff90ea83u);
    EXPECT_EQ(Pixel(good, 119, 24), 0xff90ea83u);
    EXPECT_EQ(Pixel(bad, 0, 0), 0xffff0000u);
    EXPECT_EQ(redInside(good), 0);
    // Only the incompatible box has red inside its frame.
    EXPECT_GT(redInside(bad), 0);
    // The name is drawn in light grey.
    EXPECT_FALSE(BoundsOfPixels(good, [](int, int, juce::Colour c)
                                { return c.getRed() > 150 && c.getRed() == c.getBlue(); })
                     .isEmpty());
}

//==============================================================================
/** The Japanese texts and typeface, in force before the look and feel and the screen are made. */
struct JapaneseDisplay
{
    ScopedDisplayLanguage language{"ja-JP"};
    ScopedMappings mappings{juce::String::fromUTF8(BinaryData::jaJP_txt, BinaryData::jaJP_txtSize)};
};

// Bases are built in their listed order, so the Japanese language and mappings exist before the
// fixture's look and feel and screen are made.
class JapaneseUsbBootScreenTest : private JapaneseDisplay, public UsbBootScreenTest
{
protected:
    void ExpectEveryTextFits(const juce::String& state)
    {
        SCOPED_TRACE(state);
        // The screen has to paint to an image before its texts are checked.
        ASSERT_FALSE(Render(screen).isNull());
        auto problems = FindTextsThatDoNotFit(screen);
        // The header is part of what the user sees, so its texts must fit as well.
        problems.addArray(FindTextsThatDoNotFit(header));
        EXPECT_TRUE(problems.isEmpty()) << problems.joinIntoString("\n");
    }
};

TEST_F(JapaneseUsbBootScreenTest, EveryStateShowsItsTextsWholeInJapanese)
{
    // Without the Japanese typeface in use, the fit checks would measure the wrong glyphs.
    ASSERT_TRUE(CommonLookAndFeel::UsesJapaneseFont());
    // The header gets the main component's 800 x 66.
    header.setSize(800, 66);

    // The product's own instructions are the long built-in ones, in Japanese.
    const auto bytes = RestorePackageBuilder()
                           .Set("buttonsToHoldAtStartup", "SHIFT + PLAY")
                           .Remove("startInstructions-en")
                           .Remove("completionInstructions-en")
                           .Build();
    // Two incompatible names give the product list more rows to fit.
    Load(bytes, "Zelm Beta,Zelm Alpha SE");
    ASSERT_EQ(screen.GetCurrentState(), UsbBootComponent::ready) << Status();
    ExpectEveryTextFits("ready");

    screen.Enter(UsbBootComponent::transferring);
    ASSERT_TRUE(screen.GetWarningText().isVisible());
    ExpectEveryTextFits("waiting for the instrument");
    // Entering transferring starts the worker; this wait lets it run to its end before the next
    // state is forced.
    ASSERT_TRUE(RunMessagesUntil([this] { return !screen.GetThread()->isThreadRunning(); }));

    screen.Enter(UsbBootComponent::transferringLocked);
    ExpectEveryTextFits("transferring");

    // What a quit during the writing shows until the restore has finished.
    screen.GetStatusLabel().setText(UsbBootComponent::GetFinishingText(), juce::dontSendNotification);
    // Differing from the English text shows a translation is in force, so the check below measures
    // the Japanese text.
    ASSERT_NE(Status(), "Finishing the restore before quitting...");
    ExpectEveryTextFits("finishing before quitting");

    screen.Enter(UsbBootComponent::failed);
    // A long path after the translated prefix tests how a long failure status wraps.
    screen.GetStatusLabel().setText(TRANS("Failed checksum verification for") +
                                        " /media/zelm/RESTORE/system/firmware/kernel-image-1.2.3.img",
                                    juce::dontSendNotification);
    ExpectEveryTextFits("failed");

    screen.Enter(UsbBootComponent::done);
    ExpectEveryTextFits("done");
}

} // namespace
