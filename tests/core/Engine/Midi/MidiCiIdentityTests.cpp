/*
 * Checks how MidiCiIdentity packs a version text into a software revision, and how FromProduct
 * fills the identity's 16-byte block and version from a product. The cases cover numbers that must
 * be clamped and a product whose version call throws.
 */
#include "Engine/Midi/MidiCiIdentity.h"

#include "ModelTesting.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// A namespace of its own: the test sources are compiled in batches.
namespace MidiCiIdentityTests
{

using namespace Corvane;

TEST(MidiCiIdentity, VersionTextsPackIntoTheSoftwareRevision)
{
    struct Case
    {
        std::string text;
        int32_t packed;
    };
    // The first number sits 14 bits up: "2.1.3" packs to 2 << 14 = 32768 plus 13, which is 32781.
    // That first number must fit in 14 bits, so 16383 is the largest, and anything larger, even
    // past 32 bits, gives 0x0FFFFFFF.
    const std::vector<Case> cases{
        {"2.1.3", 32781},                         // 2, 0, 13
        {"1.12.10", 16503},                       // 1, 0, 119
        {"unknown", 0},                           //
        {"", 0},                                  //
        {"3", 3 << 14},                           //
        {"1..5", (1 << 14) + 5},                  // an empty number is 0
        {"1.2.3.4", (1 << 14) + 23},              // extra numbers are dropped
        {"4.5-beta.7", (4 << 14) + 50},           // parsing stops at any other character
        {"16383.11.9", (16383 << 14) + 119},      // the largest that fits
        {"16384.0.0", 0x0FFFFFFF},                // one beyond saturates
        {"99999999999999999999.1.1", 0x0FFFFFFF}, // beyond 32 bits too, without throwing
        {"1.99999999999999999999.99999999999", (1 << 14) + 119},
    };
    for (const Case& one : cases)
    {
        SCOPED_TRACE(one.text);
        EXPECT_EQ(MidiCiIdentity::PackVersion(one.text), one.packed);
    }
}

/** A product whose identity numbers and version the test sets. */
class IdentityProduct : public ModelTesting::TestProduct
{
public:
    std::string GetProductVersion() const override
    {
        // Throws the same exception type that std::stoi raises on overflow, so the test checks
        // that FromProduct catches it.
        if (throwVersion)
            throw std::out_of_range("stoi argument out of range");
        return version;
    }
    int32_t GetDeviceFamilyCode() const override { return family; }
    int32_t GetDeviceModelCode() const override { return model; }
    int32_t GetMaxSysExSize() const override { return maxSysEx; }

    std::string version = "2.1.3";
    bool throwVersion = false;
    int32_t family = 0x0123;
    int32_t model = 0x0456;
    int32_t maxSysEx = 512;
};

TEST(MidiCiIdentity, TheBlockCarriesTheProductsNumbersAsSevenBitBytes)
{
    struct Case
    {
        std::string name;
        std::function<void(IdentityProduct&)> setUp;
        std::array<uint8_t, 16> block;
        std::string version;
    };
    // Each number is split into 7-bit bytes, low first. Family 0x0123 gives 0x23, then 0x0123 >> 7
    // = 2; model 0x0456 gives 0x56, 0x08; max SysEx 512 gives 0x00, 0x04; and revision 32781 =
    // 0x800D gives 0x0D, 0x00, 0x02, 0. A saturated 0x0FFFFFFF gives four 0x7F. Family 0x12345 is
    // held to 0x7F 0x7F, and negative values become 0.
    const std::vector<Case> cases{
        {"2.1.3",
         [](IdentityProduct&) {},
         {0x7D, 0, 0, 0x23, 0x02, 0x56, 0x08, 0x0D, 0x00, 0x02, 0, 0, 0x00, 0x04, 0, 0},
         "2.1.3"},
        {"1.12.10",
         [](IdentityProduct& product) { product.version = "1.12.10"; },
         {0x7D, 0, 0, 0x23, 0x02, 0x56, 0x08, 0x77, 0x00, 0x01, 0, 0, 0x00, 0x04, 0, 0},
         "1.12.10"},
        {"too large",
         [](IdentityProduct& product) { product.version = "70000.1.1"; },
         {0x7D, 0, 0, 0x23, 0x02, 0x56, 0x08, 0x7F, 0x7F, 0x7F, 0x7F, 0, 0x00, 0x04, 0, 0},
         "70000.1.1"},
        {"codes clamped",
         [](IdentityProduct& product)
         {
             product.family = 0x12345;
             product.model = -3;
             product.maxSysEx = -1;
         },
         {0x7D, 0, 0, 0x7F, 0x7F, 0, 0, 0x0D, 0x00, 0x02, 0, 0, 0, 0, 0, 0},
         "2.1.3"},
        {"version throws",
         [](IdentityProduct& product) { product.throwVersion = true; },
         {0x7D, 0, 0, 0x23, 0x02, 0x56, 0x08, 0, 0, 0, 0, 0, 0x00, 0x04, 0, 0},
         "unknown"},
    };
    for (const Case& one : cases)
    {
        SCOPED_TRACE(one.name);
        IdentityProduct product;
        one.setUp(product);
        MidiCiIdentity identity;
        // A throwing version call must give "unknown" and a zero revision rather than an
        // exception.
        ASSERT_NO_THROW(identity = MidiCiIdentity::FromProduct(product));
        EXPECT_EQ(identity.block, one.block);
        EXPECT_EQ(identity.version, one.version);
    }
}

} // namespace MidiCiIdentityTests
