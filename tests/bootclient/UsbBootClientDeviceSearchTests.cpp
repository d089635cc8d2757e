// Finding the device: Cancel, the wait for its return, and the failures that end or do not end a boot.

#include "UsbBootFixture.h"

using UsbSimulation::FileRequest;

TEST_F(UsbBootTest, AbortBeforeAnyDeviceEndsAfterOneSearchAttempt)
{
    // A negative appearsAt keeps the device from ever appearing, so only the abort flag can end
    // the search.
    module.appearsAt = -1;
    usb_boot_abort = 1;

    EXPECT_EQ(Boot(), -2);

    // The flag is already raised, so the search lists devices once and then gives up with -2,
    // having reported only stage 0.
    EXPECT_EQ(module.deviceListCalls, 1);
    EXPECT_EQ(clock.GetSleeps(), (std::vector<int>{1, 1}));
    EXPECT_EQ(output, "Waiting for BCM2835/6/7/2711...\naborting USB boot search...\n");
    EXPECT_EQ(screen.stages, std::vector<int>{0});
    ExpectAllReleased();
}

TEST_F(UsbBootTest, AbortRaisedWhileSearchingIsSeenAtTheNextAttempt)
{
    module.appearsAt = -1;
    // The flag goes up once simulated time reaches 500 ms. The client notices it at its next
    // attempt, so the clock stops at exactly 500.
    clock.onSleep = [](std::int64_t now)
    {
        if (now >= 500)
            usb_boot_abort = 1;
    };

    EXPECT_EQ(Boot(), -2);

    EXPECT_EQ(clock.GetMilliseconds(), 500);
    // 500 ms over 250 listings is 2 ms per attempt.
    EXPECT_EQ(module.deviceListCalls, 250); // about 2 ms between attempts
    ExpectAllReleased();
}

TEST_F(UsbBootTest, DeviceThatNeverComesBackFailsTheBootAfterAMinute)
{
    // A negative delay means the device never re-enumerates after the first stage, so the
    // minute-long wait must end the boot with -1.
    module.reenumerationDelay = -1;

    EXPECT_EQ(Boot(), -1);

    // Found after 1 s, first stage sent after another 1 s, closed and 1 s of rest: away from 3 s on.
    EXPECT_GE(clock.GetMilliseconds(), 3000 + 60000);
    // The 2 ms allowance covers one search interval past the minute.
    EXPECT_LE(clock.GetMilliseconds(), 3000 + 60002);
    EXPECT_EQ(screen.stages, (std::vector<int>{0, 1, 2}));
    EXPECT_NE(output.find("The device did not come back after its first boot stage\n"), std::string::npos);
    ExpectAllReleased();
}

TEST_F(UsbBootTest, DeviceThatComesBackWithinTheMinuteBoots)
{
    // 59000 ms falls just inside the minute, so the boot still completes.
    module.reenumerationDelay = 59000;
    module.fileRequests = {FileRequest::Make(Command::done, "-")};

    EXPECT_EQ(Boot(), 0);
    EXPECT_EQ(screen.stages, (std::vector<int>{0, 1, 2, 1, 3, 4}));
}

TEST_F(UsbBootTest, FailedBootRomStageWaitsForTheDevicesNextAppearance)
{
    struct Case
    {
        const char* title;
        // For the first attempt, index 0 is the announcement of the boot message and index 3 is
        // the first bulk block of bootcode.bin, coming after the message's bulk write and the
        // bootcode announcement.
        int failingTransfer; // index among the transfers of the first attempt
        const char* printed;
    };
    const Case cases[] = {
        {"boot message announcement", 0,
         "Failed control transfer (-9,24)\nFailed to write correct length, returned -9\n"},
        {"first-stage block", 3, "Failed to read correct length, returned 0\n"},
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.title);
        // Each case starts from a fresh module and screen. transferCount spans the whole boot, so
        // exactly one transfer ever fails and the repeated boot ROM stage succeeds.
        module.Reset(clock);
        module.fileRequests = {FileRequest::Make(Command::done, "-")};
        int transferCount = 0;
        module.failTransfer = [&transferCount, &test](const UsbSimulation::Transfer&)
        { return transferCount++ == test.failingTransfer ? static_cast<int>(LIBUSB_ERROR_PIPE) : 0; };
        screen = {};

        EXPECT_EQ(Boot(), 0);

        EXPECT_NE(output.find(test.printed), std::string::npos) << output;
        // After the failed stage the client waits for the next appearance, reports 1 and 2 again
        // and then boots normally.
        EXPECT_EQ(screen.stages, (std::vector<int>{0, 1, 2, 1, 2, 1, 3, 4}));
        EXPECT_TRUE(module.receivedFirstStage == BytesOf("bootcode.bin"));
        ExpectAllReleased();
    }
}

TEST_F(UsbBootTest, InterfaceThatCannotBeClaimedIsTriedAgain)
{
    // Only the first claim fails. The log shows the device closed and opened again, and the boot
    // then goes on to succeed.
    module.claimFailures = 1;
    module.fileRequests = {FileRequest::Make(Command::done, "-")};

    EXPECT_EQ(Boot(), 0);

    EXPECT_NE(output.find("Failed to claim interface\n"), std::string::npos);
    EXPECT_EQ(std::vector<std::string>(module.calls.begin(), module.calls.begin() + 7),
              (std::vector<std::string>{"init", "log level 0", "open 2763", "claim 0", "close 2763",
                                        "open 2763", "claim 0"}));
    ExpectAllReleased();
}

TEST_F(UsbBootTest, DeviceThatCannotBeOpenedIsSearchedForAgain)
{
    // An I/O error on open is not fatal, unlike an access error. The client keeps searching and
    // opening until the abort at 10 s ends it with -2.
    module.openError = LIBUSB_ERROR_IO;
    clock.onSleep = [](std::int64_t now)
    {
        if (now >= 10000)
            usb_boot_abort = 1;
    };

    EXPECT_EQ(Boot(), -2);
    EXPECT_GT(std::count(module.calls.begin(), module.calls.end(), "open 2763"), 1);
    ExpectAllReleased();
}

TEST_F(UsbBootTest, FatalFailuresEndTheBootWithMinusOne)
{
    struct Case
    {
        const char* title;
        std::function<void()> arrange;
        const char* printed;
        const char* printedToErrors;
    };
    // Each case fails before any transfer is made. The copy failure alone reports to stderr, while
    // the others report to stdout.
    const Case cases[] = {
        {"library cannot start", [this] { module.initError = LIBUSB_ERROR_NO_MEM; },
         "Failed to initialise libUSB\n", ""},
        {"access refused", [this] { module.openError = LIBUSB_ERROR_ACCESS; },
         "Permission to access USB device denied. Make sure you are a member of the plugdev group.\n", ""},
        {"configuration unreadable", [this] { module.configError = LIBUSB_ERROR_IO; },
         "Failed to read config descriptor\n", ""},
        {"first stage cannot be copied", [this] { temporaryFiles.SetFailing(true); }, "",
         "Failed to open bootcode.bin\n"},
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.title);
        module.Reset(clock);
        // The failing switch is set by one case and must be cleared here, or it would carry into
        // the cases that follow.
        temporaryFiles.SetFailing(false);
        test.arrange();

        EXPECT_EQ(Boot(), -1);

        EXPECT_NE(output.find(test.printed), std::string::npos) << output;
        // The whole stderr text is compared, so for the first three cases it must be empty.
        EXPECT_EQ(errors, test.printedToErrors);
        EXPECT_TRUE(module.transfers.empty());
        ExpectAllReleased();
    }
}
