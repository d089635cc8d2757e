/*
 * Drives UpdaterInstallComponentBase through a test subclass whose worker runs steps set by each
 * test, on zip packages built in memory. RequestState and SetInstallFile queue a state, and the
 * message thread enters it on its next async update. Each entry sets the status text, the visible
 * buttons, the progress bar and the context's busy mark. The worker validates a new package,
 * transfers on Start, reports progress and checksums, and reads the owner's package bytes in
 * place. Cancelling, replacing the package and destroying the screen must therefore each stop the
 * worker first.
 */
#include "Object/Files/Md5.h"
#include "Shell/ApplicationContext.h"
#include "Shell/UpdaterHeaderComponent.h"
#include "Shell/UpdaterInstallComponentBase.h"

#include "ScopedHomeFolder.h"
#include "ShellTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

using namespace Corvane::Common;
using Corvane::Common::Testing::RunMessagesUntil;
using Corvane::Common::Testing::RunPendingMessages;
using State = UpdaterInstallComponentBase::State;

namespace
{
class InstallContext : public ApplicationContext
{
public:
    // Only the product name is overridden; the busy mark the tests read comes from
    // ApplicationContext itself.
    juce::String GetProductName() const override { return "Shell Install Test"; }
};

/** A zip archive in memory with the given entries (name, content), stored without compression. */
juce::MemoryBlock MakeZip(const std::vector<std::pair<juce::String, juce::String>>& entries)
{
    juce::ZipFile::Builder builder;
    // Each entry gets its own MemoryInputStream holding a copy of the UTF-8 bytes, the builder
    // takes ownership of the stream, and level 0 stores it uncompressed.
    for (const auto& [name, content] : entries)
        builder.addEntry(new juce::MemoryInputStream(content.toRawUTF8(), content.getNumBytesAsUTF8(), true),
                         0, name, juce::Time());

    juce::MemoryOutputStream out;
    builder.writeToStream(out, nullptr);
    return out.getMemoryBlock();
}

std::string Md5Hex(const void* data, size_t size)
{
    Corvane::Md5::Context context;
    Corvane::Md5::Init(context);
    Corvane::Md5::Update(context, data, (std::uint32_t)size);
    unsigned char digest[16];
    Corvane::Md5::Final(digest, context);
    return Corvane::Md5DigestToHex(digest);
}

std::string Md5Hex(const juce::String& text)
{
    // Hashes the UTF-8 bytes, the same bytes MakeZip stores, so the digest matches the entry's
    // content.
    return Md5Hex(text.toRawUTF8(), text.getNumBytesAsUTF8());
}

//==============================================================================
class TestScreen;

/** Steps given by the test; by default validation succeeds and the transfer fails with "transfer". */
class TestThread : public UpdaterInstallComponentBase::UpdaterThread
{
public:
    using Step = std::function<juce::String(TestThread&, juce::ZipFile&)>;

    explicit TestThread(UpdaterInstallComponentBase& screen)
        : UpdaterThread(screen)
    {
    }

    juce::String ValidateFiles(juce::ZipFile& zip) override
    {
        // Both steps count their calls in atomics because they run on the worker while the test
        // reads the counts on its own thread.
        validations++;
        return validate ? validate(*this, zip) : juce::String();
    }

    juce::String TransferFiles(juce::ZipFile& zip) override
    {
        transfers++;
        // With no step set, validation succeeds with an empty string and transfer fails with
        // "transfer"; a non-empty string is the error the screen shows.
        return transfer ? transfer(*this, zip) : juce::String("transfer");
    }

    void UpdateProgress(float fraction) override
    {
        // The lock guards fractions because UpdateProgress runs on the worker while GetFractions
        // copies them on the test thread.
        const std::lock_guard<std::mutex> guard(lock);
        fractions.push_back(fraction);
    }

    std::vector<float> GetFractions()
    {
        const std::lock_guard<std::mutex> guard(lock);
        return fractions;
    }

    UpdaterInstallComponentBase& GetOwner() { return owner; }

    // Steps are plain std::function members read by the worker, so a test sets each one before the
    // step it replaces is started.
    Step validate, transfer;
    std::atomic<int> validations{0}, transfers{0};

private:
    std::mutex lock;
    std::vector<float> fractions;
};

class TestScreen : public UpdaterInstallComponentBase
{
public:
    explicit TestScreen(ApplicationContext& applicationContext,
                        UpdaterHeaderComponent* headerComponent = nullptr)
        : UpdaterInstallComponentBase(applicationContext, "Install", headerComponent)
    {
        // The raw pointer is taken before ownership moves to the base through SetThread; tests
        // reach the worker through it.
        auto worker = std::make_unique<TestThread>(*this);
        testThread = worker.get();
        SetThread(std::move(worker));
        setSize(600, 400);
    }

    // No StopWorker here: the test thread uses only the base's members, so the base's destructor is
    // what stops it.

    void UpdateState() override
    {
        UpdaterInstallComponentBase::UpdateState();
        // Records each state after the base has entered it, so tests can compare the sequence of
        // entries.
        entered.push_back(GetCurrentState());
    }

    // Buttons are laid out in the bottom 40 pixels, inset 20 on each side.
    void resized() override { LayoutButtons(getLocalBounds().removeFromBottom(40).reduced(20, 0)); }

    /** Enters a state at once, as the message thread would at its next update, even the current one. */
    void Enter(int state)
    {
        requestedState = state;
        triggerAsyncUpdate();
        // handleUpdateNowIfNeeded delivers the update just triggered on the calling thread instead
        // of waiting for the message loop.
        handleUpdateNowIfNeeded();
    }

    /** Hands over a package and enters the validation at once. */
    void Load(const juce::MemoryBlock& package)
    {
        SetInstallFile(package.getData(), package.getSize());
        // SetInstallFile queues the validation; delivering the update at once starts it without
        // running the message loop.
        handleUpdateNowIfNeeded();
    }

    juce::String Status() { return GetStatusLabel().getText(); }

    /** Puts the screen into a state without entering it (no step runs). */
    void SetCurrentState(int state) { currentState = state; }

    // Calling buttonClicked directly runs the screen's handler as a click would.
    void ClickStart() { buttonClicked(&GetStartButton()); }
    void ClickCancel() { buttonClicked(&GetCancelButton()); }

    TestThread* testThread = nullptr;
    std::vector<int> entered;
};

class InstallBaseTest : public Corvane::Common::Testing::LookAndFeelTest
{
protected:
    // Declared before the context, so it is created first and destroyed last.
    ScopedHomeFolder home;
    InstallContext context;
};

//==============================================================================
struct StateCase
{
    int state;
    const char* status; // nullptr: unchanged from "Please wait"
    // busyAfter is the context's busy mark after entering, with BeginOperation called first.
    bool startShown, cancelShown, progressShown, busyAfter;
};

// Entered from a fresh screen (Start and Cancel shown, progress hidden) while the application is busy.
const StateCase stateCases[] = {
    {State::validating, "Validating files...", false, true, true, true},
    {State::ready, "Press Start to begin install.", true, true, false, false},
    {State::transferring, "Transferring files...", false, true, true, true},
    {State::transferringLocked, nullptr, true, false, false, true},
    {State::failed, nullptr, false, true, false, false},
    {State::done, nullptr, true, true, false, false},
};

class InstallStateTableTest : public InstallBaseTest, public testing::WithParamInterface<StateCase>
{
};

TEST_P(InstallStateTableTest, EachStateShowsItsControlsAndBusyMark)
{
    const auto& c = GetParam();
    TestScreen screen(context);
    // The transfer step succeeds, so the transferring case does not run the default failing step.
    screen.testThread->transfer = [](TestThread&, juce::ZipFile&) { return juce::String(); };
    // The context is marked busy first, so busyAfter shows whether entering a state ends the
    // operation or leaves it running.
    context.BeginOperation();

    screen.Enter(c.state);

    EXPECT_EQ(screen.GetCurrentState(), c.state);
    EXPECT_EQ(screen.Status(), c.status != nullptr ? juce::String(c.status) : juce::String("Please wait"));
    EXPECT_EQ(screen.GetStartButton().isVisible(), c.startShown);
    EXPECT_EQ(screen.GetCancelButton().isVisible(), c.cancelShown);
    EXPECT_EQ(screen.GetProgressBar().isVisible(), c.progressShown);
    EXPECT_EQ(context.IsBusy(), c.busyAfter);
    EXPECT_EQ(screen.GetCancelButton().getButtonText(), "Cancel");
    screen.Cancel();
}

INSTANTIATE_TEST_SUITE_P(States, InstallStateTableTest, testing::ValuesIn(stateCases));

TEST_F(InstallBaseTest, ConstructionEntersNoStateAndPaintsTheScreen)
{
    TestScreen screen(context);
    // Pending messages are run so that any update queued by construction would have been entered.
    RunPendingMessages();

    EXPECT_TRUE(screen.entered.empty());
    // The screen starts in ready without entering it, so the status is still "Please wait" rather
    // than ready's text.
    EXPECT_EQ(screen.GetCurrentState(), State::ready);
    EXPECT_EQ(screen.Status(), "Please wait");
    EXPECT_EQ(screen.GetStatusLabel().getName(), "Message");
    EXPECT_EQ(screen.GetStartButton().getButtonText(), "Start");
    EXPECT_FALSE(screen.GetProgressBar().isVisible());
    EXPECT_EQ(Corvane::Common::Testing::Pixel(Corvane::Common::Testing::Render(screen), 5, 5), 0xff1c1c1cu);
}

//==============================================================================
TEST_F(InstallBaseTest, RequestsBeforeTheUpdateCoalesceIntoTheLast)
{
    TestScreen screen(context);
    // Entering transferringLocked first makes both the failed and the done requests differ from
    // the current state.
    screen.Enter(State::transferringLocked);
    screen.entered.clear();

    // Two requests from a worker before the message thread runs: only the second is entered.
    std::thread worker(
        [&screen]
        {
            // Both calls happen on another thread before the message loop runs, so the second
            // overwrites the first pending request.
            screen.RequestState(State::failed);
            screen.RequestState(State::done);
        });
    worker.join();
    RunPendingMessages();
    EXPECT_EQ(screen.entered, std::vector<int>{State::done});

    // A request for the current state triggers nothing.
    screen.RequestState(State::done);
    RunPendingMessages();
    EXPECT_EQ(screen.entered, std::vector<int>{State::done});
}

TEST_F(InstallBaseTest, ReportErrorInTheFailedStateChangesOnlyTheText)
{
    TestScreen screen(context);
    screen.Enter(State::failed);
    screen.entered.clear();

    // While failed, ReportError only replaces the status text; no state is re-entered.
    screen.ReportError("second problem");
    RunPendingMessages();

    EXPECT_TRUE(screen.entered.empty());
    EXPECT_EQ(screen.Status(), "second problem");
}

//==============================================================================
TEST_F(InstallBaseTest, StartAndCancelButtonsFollowTheState)
{
    TestScreen screen(context);
    std::vector<bool> closes;
    screen.onClose = [&closes](bool wasDone) { closes.push_back(wasDone); };

    // Start does nothing in states 0, 2, 3 and 4.
    for (int state : {State::validating, State::transferring, State::transferringLocked, State::failed})
    {
        // SetCurrentState changes the state without entering it, so only Start's own handling
        // could produce an entry.
        screen.SetCurrentState(state);
        screen.ClickStart();
        RunPendingMessages();
        EXPECT_TRUE(screen.entered.empty()) << "state " << state;
    }

    // Start in state 5 leads back to state 1.
    screen.Enter(State::done);
    screen.entered.clear();
    screen.ClickStart();
    RunPendingMessages();
    EXPECT_EQ(screen.entered, std::vector<int>{State::ready});
    EXPECT_EQ(screen.Status(), "Press Start to begin install.");

    // Cancel tells the owner whether the screen was done.
    for (int state : {State::ready, State::failed, State::done})
    {
        // Enter runs each state's entry synchronously, and Cancel passes true to onClose only from
        // done.
        screen.Enter(state);
        screen.ClickCancel();
    }
    EXPECT_EQ(closes, (std::vector<bool>{false, false, true}));
}

TEST_F(InstallBaseTest, LayoutButtonsPlacesTheVisibleButtons)
{
    TestScreen screen(context);
    auto& start = screen.GetStartButton();
    auto& cancel = screen.GetCancelButton();

    screen.LayoutButtons({10, 50, 300, 7});
    // Start takes the right-most 100 pixels and Cancel the left-most, each 25 high even though the
    // area is only 7 high.
    EXPECT_EQ(start.getBounds(), juce::Rectangle<int>(210, 50, 100, 25));
    EXPECT_EQ(cancel.getBounds(), juce::Rectangle<int>(10, 50, 100, 25));

    screen.LayoutButtons({0, 0, 150, 25});
    // In 150 pixels Start keeps its 100 at the right, and Cancel shrinks to the 50 left over, x 0
    // to 50.
    EXPECT_EQ(start.getBounds(), juce::Rectangle<int>(50, 0, 100, 25));
    EXPECT_EQ(cancel.getBounds(), juce::Rectangle<int>(0, 0, 50, 25));

    start.setVisible(false);
    screen.LayoutButtons({10, 50, 301, 25});
    // With Start hidden, Cancel is centred: 10 + (301 - 100) / 2 = 110 in integer arithmetic.
    EXPECT_EQ(cancel.getBounds(), juce::Rectangle<int>(110, 50, 100, 25));

    cancel.setVisible(false);
    screen.LayoutButtons({0, 0, 500, 25});
    // With neither button visible nothing moves, and Cancel keeps its last bounds.
    EXPECT_EQ(cancel.getBounds(), juce::Rectangle<int>(110, 50, 100, 25));
}

//==============================================================================
struct ErrorCase
{
    const char* name;
    // Builds a fresh block for each case, since the screen reads the block in place while the case
    // runs.
    std::function<juce::MemoryBlock()> package;
    TestThread::Step validate;
    TestThread::Step transfer; // set: the test goes on to Start
    const char* expectedStatus;
};

// The restore entry's content: goodHex is its MD5, and PackageWithShortEntry enlarges its 27-byte
// length.
const juce::String archiveContent = "the restore archive's bytes";

juce::MemoryBlock GoodPackage()
{
    return MakeZip(
        {{"Zelm/versioninfo.xml", "<UsbBootVersionInfo/>"}, {"Zelm/bootRestore.zip", archiveContent}});
}

/** The package with the restore archive's size in the central directory raised, so its stream ends early. */
juce::MemoryBlock PackageWithShortEntry()
{
    auto block = GoodPackage();
    auto* bytes = static_cast<unsigned char*>(block.getData());
    // Scans for the zip central-directory header signature, then checks that the header's file
    // name, which starts 46 bytes in, is the 20-character restore entry name.
    for (size_t i = 0; i + 46 < block.getSize(); ++i)
        if (bytes[i] == 0x50 && bytes[i + 1] == 0x4b && bytes[i + 2] == 0x01 && bytes[i + 3] == 0x02 &&
            juce::String::fromUTF8((const char*)bytes + i + 46, 20) == "Zelm/bootRestore.zip")
            bytes[i + 24] = (unsigned char)(bytes[i + 24] + 100); // uncompressed size, low byte
    return block;
}

TestThread::Step VerifyArchive(const juce::String& suffix, const juce::String& expected)
{
    // The returned text, empty on a match or an error otherwise, becomes the step's result.
    return [suffix, expected](TestThread& thread, juce::ZipFile& zip)
    { return thread.VerifyZipEntryChecksum(zip, suffix, expected, 0); };
}

// Defined after archiveContent, so within this file it is initialised from the already built
// string.
const juce::String goodHex = Md5Hex(archiveContent);

// The first two cases fail before any step runs: a block that is not a zip and a zip with only the
// version entry give the same read error. Suffix matching is case-sensitive, and the expected hex
// is compared exactly, so upper case fails. Validation errors get the "Failed validation: "
// prefix, while a transfer error is shown as returned.
const ErrorCase errorCases[] = {
    {"NotAZip",
     [] { return juce::MemoryBlock("not a zip archive at all", 24); },
     {},
     {},
     "Failed validation: Unable to read installation file"},
    {"OneEntry",
     [] {
         return MakeZip({{"Zelm/versioninfo.xml", "x"}});
     },
     {},
     {},
     "Failed validation: Unable to read installation file"},
    {"ValidationError",
     GoodPackage,
     [](TestThread&, juce::ZipFile&) { return juce::String("Bad package"); },
     {},
     "Failed validation: Bad package"},
    {"MissingEntry",
     GoodPackage,
     VerifyArchive("InstructionsImage.png", goodHex),
     {},
     "Failed validation: Failed to open: InstructionsImage.png"},
    {"SuffixIsCaseSensitive",
     GoodPackage,
     VerifyArchive("bootrestore.zip", goodHex),
     {},
     "Failed validation: Failed to open: bootrestore.zip"},
    {"WrongChecksum",
     GoodPackage,
     VerifyArchive("bootRestore.zip", Md5Hex("other")),
     {},
     "Failed validation: Failed checksum verification for: bootRestore.zip"},
    {"UppercaseChecksum",
     GoodPackage,
     VerifyArchive("bootRestore.zip", goodHex.toUpperCase()),
     {},
     "Failed validation: Failed checksum verification for: bootRestore.zip"},
    {"ShortEntry",
     PackageWithShortEntry,
     VerifyArchive("bootRestore.zip", goodHex),
     {},
     "Failed validation: Checksum calculation failed on: bootRestore.zip"},
    {"TransferError", GoodPackage, VerifyArchive("bootRestore.zip", goodHex),
     [](TestThread&, juce::ZipFile&) { return juce::String("The device went away"); },
     "The device went away"},
};

class InstallErrorTest : public InstallBaseTest, public testing::WithParamInterface<ErrorCase>
{
};

TEST_P(InstallErrorTest, EveryFailureEndsInTheFailedStateWithItsText)
{
    const auto& c = GetParam();
    TestScreen screen(context);
    // The step is set before Load, because Load starts the validation on the worker at once.
    screen.testThread->validate = c.validate;
    const auto package = c.package();

    screen.Load(package);
    // Cases with a transfer step must pass validation and wait in ready; the others must end in
    // failed after validation.
    const int afterValidation = c.transfer ? State::ready : State::failed;
    // The worker reports back through queued requests, so the message loop runs until the state
    // arrives.
    ASSERT_TRUE(RunMessagesUntil([&] { return screen.GetCurrentState() == afterValidation; }));

    if (c.transfer)
    {
        // Set only after validation has finished, before Start queues the transfer.
        screen.testThread->transfer = c.transfer;
        screen.ClickStart();
        ASSERT_TRUE(RunMessagesUntil([&] { return screen.GetCurrentState() == State::failed; }));
    }

    // Runs the remaining messages so the status set for failed is in place before it is checked.
    RunPendingMessages();
    EXPECT_EQ(screen.Status(), c.expectedStatus);
    EXPECT_FALSE(screen.GetStartButton().isVisible());
    EXPECT_TRUE(screen.GetCancelButton().isVisible());
    // Failed ends the operation, so the busy mark is cleared.
    EXPECT_FALSE(context.IsBusy());
}

INSTANTIATE_TEST_SUITE_P(Errors, InstallErrorTest, testing::ValuesIn(errorCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(InstallBaseTest, AMatchingChecksumLeadsToReadyWithProgressReported)
{
    TestScreen screen(context);
    screen.testThread->validate = [](TestThread& thread, juce::ZipFile& zip)
    {
        // The total is the entry's 27 bytes, so the single block read reports a fraction of 1.
        thread.ResetProgress((std::uint64_t)archiveContent.getNumBytesAsUTF8());
        return thread.VerifyZipEntryChecksum(zip, "bootRestore.zip", goodHex, 0);
    };
    const auto package = GoodPackage();

    screen.Load(package);
    ASSERT_TRUE(RunMessagesUntil([&] { return screen.GetCurrentState() == State::ready; }));
    EXPECT_EQ(screen.entered, (std::vector<int>{State::validating, State::ready}));
    EXPECT_FALSE(context.IsBusy());
    screen.Cancel();
    // SetProgress(0) at the start of the step, then one report for the single block.
    EXPECT_EQ(screen.testThread->GetFractions(), (std::vector<float>{0.0f, 1.0f}));
}

TEST_F(InstallBaseTest, AStateIsSettledOnlyOnceNoOtherIsPending)
{
    TestScreen screen(context);
    const auto package = GoodPackage();
    // Settled means the state is current and no other state is requested.
    EXPECT_TRUE(screen.IsSettledIn(State::ready));

    // A new package requests the validation; until it is entered the screen still shows ready.
    screen.SetInstallFile(package.getData(), package.getSize());
    EXPECT_EQ(screen.GetCurrentState(), State::ready);
    // SetInstallFile queues validating without entering it, so ready is current but no longer
    // settled.
    EXPECT_FALSE(screen.IsSettledIn(State::ready));

    // Waits until validation ran and ready was entered again with nothing pending.
    ASSERT_TRUE(RunMessagesUntil([&] { return screen.IsSettledIn(State::ready); }));
    EXPECT_EQ(screen.entered, (std::vector<int>{State::validating, State::ready}));
}

//==============================================================================
class DigestThreadTest : public InstallBaseTest
{
protected:
    // The digest methods are called directly on the worker object from the test thread; no package
    // is loaded and no step runs.
    TestScreen screen{context};
    TestThread& thread = *screen.testThread;
};

TEST_F(DigestThreadTest, ReportsOnePerBlockAndZeroWithoutTotal)
{
    juce::MemoryBlock data(300000, true);
    unsigned char digest[16];

    juce::MemoryInputStream stream(data, false);
    thread.ResetProgress(0);
    ASSERT_TRUE(thread.ComputeMd5WithProgress(stream, (std::int64_t)data.getSize(), digest, 0));
    // A total of zero makes every report 0 instead of dividing by it. The three values are the
    // starting report and one per block, so 300000 bytes take two blocks.
    EXPECT_EQ(thread.GetFractions(), (std::vector<float>{0.0f, 0.0f, 0.0f}));
    // current counts the bytes hashed, here all 300000.
    EXPECT_EQ(thread.current, data.getSize());
    // The digest equals a one-shot MD5 of the same bytes, so hashing block by block changes
    // nothing.
    EXPECT_EQ(Corvane::Md5DigestToHex(digest), Md5Hex(data.getData(), data.getSize()));
}

TEST_F(DigestThreadTest, AShortStreamFailsAndACancelStopsEarly)
{
    unsigned char digest[16] = {};
    juce::MemoryInputStream shortStream("0123456789", 10, false);
    // Asking for 20 bytes from a 10-byte stream fails rather than hashing only what is there.
    EXPECT_FALSE(thread.ComputeMd5WithProgress(shortStream, 20, digest, 0));

    juce::MemoryBlock data(400000, true);
    juce::MemoryInputStream stream(data, false);
    thread.ResetProgress(data.getSize());
    thread.cancelRequested = true;
    // With cancelRequested already set, the call returns true without reading: a cancel is not a
    // failure, and both current and the stream position stay 0.
    EXPECT_TRUE(thread.ComputeMd5WithProgress(stream, (std::int64_t)data.getSize(), digest, 0));
    EXPECT_EQ(thread.current, 0u);
    EXPECT_EQ(stream.getPosition(), 0);
}

TEST(FindZipEntryBySuffixTest, FindsTheFirstExactMatch)
{
    const auto block =
        MakeZip({{"a/versioninfo.xml", "1"}, {"b/VersionInfo.xml", "2"}, {"c/versioninfo.xml", "3"}});
    juce::MemoryInputStream stream(block, false);
    juce::ZipFile zip(stream);

    // The first exact suffix match wins: entries 0 and 2 both end in the lower-case name, so 0 is
    // returned.
    EXPECT_EQ(Corvane::FindZipEntryBySuffix(zip, "versioninfo.xml"), 0);
    // Matching is case-sensitive, so only entry 1 matches the capitalised name; a suffix including
    // the folder picks entry 2, and no match gives -1.
    EXPECT_EQ(Corvane::FindZipEntryBySuffix(zip, "VersionInfo.xml"), 1);
    EXPECT_EQ(Corvane::FindZipEntryBySuffix(zip, "c/versioninfo.xml"), 2);
    EXPECT_EQ(Corvane::FindZipEntryBySuffix(zip, "missing.xml"), -1);

    juce::MemoryInputStream empty("", 0, false);
    juce::ZipFile none(empty);
    // An empty archive has no entries, so even the empty suffix gives -1.
    EXPECT_EQ(Corvane::FindZipEntryBySuffix(none, ""), -1);
}

//==============================================================================
// The worker reads the owner's bytes in place; these show that it has ended whenever the owner may free
// them (the address sanitizer reports a read after the free otherwise).

/** A validation that keeps reading the package until it is cancelled, and says when it has started. */
TestThread::Step ReadUntilCancelled(std::atomic<bool>& started)
{
    // The step reads the owner's bytes on the worker until cancelled, so freeing the package while
    // it runs is a read after free.
    return [&started](TestThread& thread, juce::ZipFile&)
    {
        started = true;
        auto& owner = thread.GetOwner();
        // volatile keeps the reads from being removed as unused.
        volatile unsigned sum = 0;
        while (!thread.cancelRequested)
            for (size_t i = 0; i < owner.GetPackageSize(); ++i)
                sum = sum + static_cast<const unsigned char*>(owner.GetPackageData())[i];
        return juce::String("cancelled");
    };
}

TEST_F(InstallBaseTest, CancelWaitsForTheWorkerBeforeTheOwnerFreesThePackage)
{
    TestScreen screen(context);
    std::atomic<bool> started{false};
    screen.testThread->validate = ReadUntilCancelled(started);
    bool closed = false;
    screen.onClose = [&closed](bool) { closed = true; };

    auto package = std::make_unique<juce::MemoryBlock>(GoodPackage());
    screen.Load(*package);
    // Waits until the worker is inside its loop, so the cancel below meets a running step.
    ASSERT_TRUE(RunMessagesUntil([&] { return started.load(); }));

    // ClickCancel returns only after the worker has stopped, as isThreadRunning being false right
    // away shows.
    screen.ClickCancel();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(screen.GetThread()->isThreadRunning());
    package = nullptr;
    // The package has just been freed; RunPendingMessages then delivers anything the stopped
    // worker queued.
    RunPendingMessages();
}

TEST_F(InstallBaseTest, ANewPackageStopsTheWorkerOnTheOldOneFirst)
{
    TestScreen screen(context);
    std::atomic<bool> started{false};
    screen.testThread->validate = ReadUntilCancelled(started);

    auto first = std::make_unique<juce::MemoryBlock>(GoodPackage());
    screen.Load(*first);
    ASSERT_TRUE(RunMessagesUntil([&] { return started.load(); }));

    // Cleared so the second package validates with the default step, which succeeds.
    screen.testThread->validate = {};
    const auto second = GoodPackage();
    screen.SetInstallFile(second.getData(), second.getSize());
    // SetInstallFile stops the worker on the first package before returning, so the first block
    // can be freed at once.
    EXPECT_FALSE(screen.GetThread()->isThreadRunning());
    first = nullptr;

    ASSERT_TRUE(RunMessagesUntil([&] { return screen.GetCurrentState() == State::ready; }));
    // The screen keeps the caller's pointer, not a copy, which is why the caller must keep the
    // block alive.
    EXPECT_EQ(screen.GetPackageData(), second.getData());
    EXPECT_EQ(screen.testThread->validations, 2);
}

TEST_F(InstallBaseTest, DestroyingTheScreenStopsTheWorker)
{
    std::atomic<bool> started{false};
    auto package = std::make_unique<juce::MemoryBlock>(GoodPackage());
    {
        // Leaving the scope destroys the screen with the worker still in its loop; it must be
        // stopped before the package is freed below.
        TestScreen screen(context);
        screen.testThread->validate = ReadUntilCancelled(started);
        screen.Load(*package);
        ASSERT_TRUE(RunMessagesUntil([&] { return started.load(); }));
    }
    package = nullptr;
    RunPendingMessages();
}

TEST_F(InstallBaseTest, ACancelBeforeTheStepStartsIsKept)
{
    TestScreen screen(context);
    std::atomic<int> cancelSeen{-1};
    const auto package = GoodPackage();

    // Start pressed, then Cancel before the message thread entered the transfer.
    screen.Load(package);
    ASSERT_TRUE(RunMessagesUntil([&] { return screen.GetCurrentState() == State::ready; }));
    // Set after validation has finished, so only the transfer step sees it.
    screen.testThread->transfer = [&cancelSeen](TestThread& thread, juce::ZipFile&)
    {
        thread.ResetProgress(1000); // a step starting its count afresh keeps the cancel
        cancelSeen = thread.cancelRequested ? 1 : 0;
        return juce::String();
    };
    screen.ClickStart();
    // Cancel comes right after Start, before the message thread enters transferring; the step
    // still runs and must see the cancel.
    screen.Cancel();
    ASSERT_TRUE(RunMessagesUntil([&] { return cancelSeen >= 0; }));
    EXPECT_EQ(cancelSeen, 1);

    // The same for a validation requested by a new package.
    std::atomic<int> validationSawCancel{-1};
    screen.testThread->validate = [&validationSawCancel](TestThread& thread, juce::ZipFile&)
    {
        thread.ResetProgress(1000);
        validationSawCancel = thread.cancelRequested ? 1 : 0;
        return juce::String("cancelled");
    };
    screen.SetInstallFile(package.getData(), package.getSize());
    screen.Cancel();
    ASSERT_TRUE(RunMessagesUntil([&] { return validationSawCancel >= 0; }));
    EXPECT_EQ(validationSawCancel, 1);

    // A new request starts clean.
    validationSawCancel = -1;
    // Without a Cancel, the new request clears the earlier one, so the step sees 0.
    screen.SetInstallFile(package.getData(), package.getSize());
    ASSERT_TRUE(RunMessagesUntil([&] { return validationSawCancel >= 0; }));
    EXPECT_EQ(validationSawCancel, 0);
    screen.Cancel();
}

//==============================================================================
TEST_F(InstallBaseTest, HeaderLinesShowTheirValuesAndHideWhenEmpty)
{
    UpdaterHeaderComponent header;
    header.setSize(800, 66);
    auto& device = header.GetDeviceLabel();
    auto& version = header.GetVersionLabel();

    EXPECT_EQ(device.getName(), "Device");
    EXPECT_EQ(version.getName(), "NewVersion");
    EXPECT_EQ(device.getText(), "Device: ");
    EXPECT_EQ(version.getText(), "Version to install: ");
    // The device line starts hidden while its text is only the prefix.
    EXPECT_FALSE(device.isVisible());
    // At height 66 the lines sit at y 13 and 34, each 18 high.
    EXPECT_EQ(device.getBounds(), juce::Rectangle<int>(0, 13, 800, 18));
    EXPECT_EQ(version.getBounds(), juce::Rectangle<int>(0, 34, 800, 18));

    std::thread worker(
        [&header]
        {
            // The setters are called off the message thread, and the labels change only after
            // RunPendingMessages, so the setters queue their update.
            header.SetDevice("Zelm One");
            header.SetVersion("1.0.4");
        });
    worker.join();
    RunPendingMessages();
    EXPECT_TRUE(device.isVisible());
    EXPECT_EQ(device.getText(), "Device: Zelm One");
    EXPECT_EQ(version.getText(), "Version to install: 1.0.4");

    // An empty device hides that line and leaves the version line visible.
    header.SetDevice({});
    RunPendingMessages();
    EXPECT_FALSE(device.isVisible());
    EXPECT_TRUE(version.isVisible());

    header.setSize(800, 20);
    // At height 20 the lines keep their y positions and are clipped to the header: the device line
    // to 7 pixels, and the version line, starting at 34, to 0.
    EXPECT_EQ(device.getBounds(), juce::Rectangle<int>(0, 13, 800, 7));
    EXPECT_EQ(version.getHeight(), 0);
}
} // namespace
