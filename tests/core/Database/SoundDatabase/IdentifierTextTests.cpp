/*
 * Checks the helpers that turn 16-byte UUIDs into padded Base64 text and back, comparing them with
 * Poco's own Base64 encoder, and checks the ';'-terminated tag list format. UUIDs from a fixed
 * random seed cover encoding and decoding, and a table of malformed texts covers the failure path.
 * Separate tests pin down empty input, padding characters, short byte counts and list splitting.
 */
#include "Database/SoundDatabase/IdentifierText.h"

#include <Poco/Base64Encoder.h>

#include <gtest/gtest.h>

#include <random>
#include <sstream>

using namespace Corvane;

namespace
{

// close() flushes the final group together with its '=' padding before the text is read.
std::string StandardBase64(const std::string& bytes)
{
    std::ostringstream out;
    Poco::Base64Encoder encoder(out);
    encoder << bytes;
    encoder.close();
    return out.str();
}

Poco::UUID UuidOf(const std::string& bytes)
{
    Poco::UUID uuid;
    uuid.copyFrom(bytes.data());
    return uuid;
}

TEST(IdentifierTextTest, IdentifierTextIsStandardPaddedBase64AndDecodesBack)
{
    // A fixed seed keeps the 200 UUIDs the same on every run.
    std::mt19937 random(7);
    for (int i = 0; i < 200; ++i)
    {
        std::string bytes(16, '\0');
        for (char& b : bytes)
            b = static_cast<char>(random());
        const Poco::UUID uuid = UuidOf(bytes);
        const std::string text = UuidToBase64(uuid);
        ASSERT_EQ(text, StandardBase64(bytes));
        // A 12-byte prefix is four full 3-byte groups, so it gives 16 characters with no padding,
        // the same as the start of the full text.
        EXPECT_EQ(UuidPrefixToBase64(uuid, 12), text.substr(0, 16));
        EXPECT_EQ(UuidFromBase64(text), uuid);
        // The last two characters are not read.
        EXPECT_EQ(UuidFromBase64(text.substr(0, 22) + "!!"), uuid);
        std::string decoded;
        EXPECT_TRUE(DecodeBase64Uuid(text, decoded));
        EXPECT_EQ(decoded, bytes);
    }
    // Sixteen zero bytes encode as 22 'A' characters plus '==' padding.
    EXPECT_EQ(UuidToBase64(Poco::UUID::null()), std::string(22, 'A') + "==");
}

struct MalformedCase
{
    const char* name;
    std::string text;
};

class MalformedIdentifierTextTest : public ::testing::TestWithParam<MalformedCase>
{
};

TEST_P(MalformedIdentifierTextTest, DecodesToTheNullIdentifier)
{
    const std::string& text = GetParam().text;
    EXPECT_EQ(UuidFromBase64(text), Poco::UUID::null());
    // out starts with one character to show that a failed decode still leaves exactly 16 bytes in
    // it.
    std::string out = "x";
    EXPECT_FALSE(DecodeBase64Uuid(text, out));
    EXPECT_EQ(out.size(), 16u);
}

// Each text fails on one point: a character outside the Base64 alphabet, a length of 23 or 25
// instead of 24, a byte above 127, or an embedded NUL.
INSTANTIATE_TEST_SUITE_P(Texts, MalformedIdentifierTextTest,
                         ::testing::Values(MalformedCase{"Hyphen", "AQID-AUGBwgJCgsMDQ4P/w=="},
                                           MalformedCase{"TooShort", std::string(23, 'A')},
                                           MalformedCase{"TooLong", std::string(25, 'A')},
                                           MalformedCase{"HighByte", "AQIDBAUGBwgJCgsMDQ4\xc3/w=="},
                                           MalformedCase{"NulByte",
                                                         std::string("AQIDBAUG\0wgJCgsMDQ4P/w==", 24)}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(IdentifierTextTest, EmptyAndPaddingCharacters)
{
    std::string out;
    // An empty text is not a failure; it decodes to sixteen zero bytes.
    EXPECT_TRUE(DecodeBase64Uuid("", out));
    EXPECT_EQ(out, std::string(16, '\0'));
    EXPECT_EQ(UuidFromBase64(""), Poco::UUID::null());
    // "=" among the first 20 characters reads as the value 0.
    EXPECT_EQ(UuidFromBase64("====" + std::string(18, 'A') + "=="), Poco::UUID::null());
    // Such a text also counts as well formed for DecodeBase64Uuid.
    EXPECT_TRUE(DecodeBase64Uuid("====" + std::string(18, 'A') + "==", out));
}

TEST(IdentifierTextTest, EncoderSkipsIncompleteGroupsExceptForSixteenBytes)
{
    const unsigned char bytes[17] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    std::string out = "old";
    // 17 bytes make five full groups, 15 bytes and 20 characters. The last 2 bytes are dropped,
    // and the old content of out is replaced.
    Base64Encode(bytes, out, 17);
    EXPECT_EQ(out.size(), 20u);
    Base64Encode(bytes, out, 12);
    EXPECT_EQ(out, "AQIDBAUGBwgJCgsM");
    // Fewer than 3 bytes form no group, so the result is empty.
    Base64Encode(bytes, out, 2);
    EXPECT_EQ(out, "");
}

TEST(TagListTest, SplitsAtEverySeparatorAndDropsTheTail)
{
    // Items are appended after an existing 'kept' entry, so these checks also show that
    // SplitTagList leaves earlier output in place.
    const auto split = [](const std::string& text)
    {
        std::vector<std::string> items{"kept"};
        SplitTagList(text, items);
        return items;
    };
    EXPECT_EQ(split("a;b;"), (std::vector<std::string>{"kept", "a", "b"}));
    EXPECT_EQ(split("a;b"), (std::vector<std::string>{"kept", "a"}));
    // A leading ';' ends an empty first item, and text after the last ';' is dropped, which is why
    // 'a;b' yields only 'a'.
    EXPECT_EQ(split(";a;"), (std::vector<std::string>{"kept", "", "a"}));
    EXPECT_EQ(split(""), (std::vector<std::string>{"kept"}));
    // JoinTagList ends each item, empty ones included, with ';', which is the form SplitTagList
    // reads back whole.
    EXPECT_EQ(JoinTagList(std::vector<std::string>{"a", "", "b"}), "a;;b;");
    std::vector<std::string> back;
    SplitTagList(JoinTagList(std::vector<std::string>{"a", "b"}), back);
    EXPECT_EQ(back, (std::vector<std::string>{"a", "b"}));
}

} // namespace
