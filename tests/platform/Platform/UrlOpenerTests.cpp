/*
 * Checks that UrlOpener counts as web addresses only http and https addresses that name a host,
 * whatever the case of the scheme and with surrounding spaces allowed, and that OpenWebAddress
 * passes those, and no others, to the current opener. A SimulatedUrlOpener installed through a
 * ScopedLayer records what it is asked to open, can be made to fail, and gives way to the host
 * opener when the layer ends.
 */
#include "Platform/UrlOpener.h"
#include "Platform/SimulatedUrlOpener.h"

#include <gtest/gtest.h>

using Corvane::Platform::ScopedLayer;
using Corvane::Platform::SimulatedUrlOpener;
using Corvane::Platform::UrlOpener;

namespace
{
struct AddressCase
{
    const char* address;
    bool isWebAddress;
};

// Addresses that come from the network must not start programs or open local files.
const AddressCase addressCases[] = {
    {"https://support.zelm.example/hc", true},
    {"http://127.0.0.1:8080/notes.html?x=1#top", true},
    {"HTTPS://Example.com", true},
    {"  https://example.com/padded  ", true},
    {"https://user@example.com/", true},
    {"file:///etc/passwd", false},
    {"javascript:alert(1)", false},
    {"ftp://example.com/file", false},
    {"mailto:someone@example.com", false},
    {"smb://server/share", false},
    {"/usr/bin/xterm", false},
    {"example.com/page", false},
    {"https:example.com", false},
    {"https://", false},
    {"https:///path", false},
    {"https://@/", false},
    {"https://:443/", false},
    {"", false},
    {"httpx://example.com", false},
};

class UrlOpenerAddressTest : public testing::TestWithParam<AddressCase>
{
};

TEST_P(UrlOpenerAddressTest, OpensOnlyWebAddresses)
{
    SimulatedUrlOpener simulated;
    const ScopedLayer<UrlOpener> installed(simulated);
    // Each case gets a fresh simulated opener, so its record holds at most this case's address.
    const auto& c = GetParam();

    EXPECT_EQ(UrlOpener::IsWebAddress(c.address), c.isWebAddress);
    EXPECT_EQ(UrlOpener::OpenWebAddress(c.address), c.isWebAddress);
    // A rejected address never reaches the opener, so nothing is recorded for it.
    EXPECT_EQ(simulated.GetOpened().size(), c.isWebAddress ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Addresses, UrlOpenerAddressTest, testing::ValuesIn(addressCases));

TEST(UrlOpenerTest, ScopedSimulationRecordsInOrderAndPutsTheHostBack)
{
    {
        SimulatedUrlOpener simulated;
        const ScopedLayer<UrlOpener> installed(simulated);
        EXPECT_EQ(&UrlOpener::Current(), &simulated);

        EXPECT_TRUE(UrlOpener::OpenWebAddress("https://a.example/one"));
        // Open on the current opener directly records as well, after the address opened first.
        EXPECT_TRUE(UrlOpener::Current().Open(juce::URL("https://b.example/two")));
        EXPECT_EQ(simulated.GetOpened(),
                  juce::StringArray({"https://a.example/one", "https://b.example/two"}));

        simulated.SetFailing(true);
        // A failing opener makes OpenWebAddress return false and records nothing, so the count
        // stays at 2.
        EXPECT_FALSE(UrlOpener::OpenWebAddress("https://c.example/"));
        EXPECT_EQ(simulated.GetOpened().size(), 2);
    }
    // Once the layer has ended, Current is the host opener again.
    EXPECT_EQ(&UrlOpener::Current(), &UrlOpener::Host());
}
} // namespace
