/*
 * Tests the Md5 routines, which run as Init, then any number of Update calls, then Final into a
 * 16-byte digest that Md5DigestToHex turns into text. Helpers hash a buffer in one call or in
 * pieces of repeating sizes, and build a fixed byte pattern for the longer lengths. The tests
 * cover known digests and lengths around the 64-byte block and padding edges. They also cover
 * independence from how the input is cut, the two-word byte counter, wiping of the context in
 * Final, and the hex format.
 */
#include "Object/Files/Md5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

namespace
{
// The size is a 32-bit count, so a single call covers fewer than 2^32 bytes.
std::string Digest(const void* data, std::uint32_t size)
{
    Corvane::Md5::Context context;
    Corvane::Md5::Init(context);
    Corvane::Md5::Update(context, data, size);
    unsigned char digest[16];
    Corvane::Md5::Final(digest, context);
    return Corvane::Md5DigestToHex(digest);
}

std::string Digest(const std::string& text)
{
    return Digest(text.data(), static_cast<std::uint32_t>(text.size()));
}

// Feeds the data in runs of the given sizes, in turn, until it is used up.
std::string DigestInPieces(const std::vector<unsigned char>& data, const std::vector<std::uint32_t>& pieces)
{
    Corvane::Md5::Context context;
    Corvane::Md5::Init(context);
    size_t offset = 0;
    for (size_t i = 0; offset < data.size(); ++i)
    {
        // The last run is cut to what remains, so 1000 bytes fed in pieces of 130 end with a
        // 90-byte run. A piece of 0 feeds nothing on that round and the loop moves on to the next
        // size.
        const auto size = std::min<size_t>(pieces[i % pieces.size()], data.size() - offset);
        Corvane::Md5::Update(context, data.data() + offset, static_cast<std::uint32_t>(size));
        offset += size;
    }
    unsigned char digest[16];
    Corvane::Md5::Final(digest, context);
    return Corvane::Md5DigestToHex(digest);
}

std::vector<unsigned char> BytePattern(size_t size)
{
    // Byte i is (7i + 3) mod 256, so the pattern runs 3, 10, 17 and so on, wrapping every 256
    // bytes.
    std::vector<unsigned char> data(size);
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<unsigned char>(i * 7 + 3);
    return data;
}
} // namespace

TEST(Md5, GivesTheDigestsOfTheStandardTestSuite)
{
    const struct
    {
        const char* message;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };

    // Each message goes through a single Update call of its full length.
    for (const auto& c : cases)
        EXPECT_EQ(Digest(c.message), c.digest) << '"' << c.message << '"';
}

TEST(Md5, EmptyMessageWithOrWithoutAnEmptyUpdate)
{
    Corvane::Md5::Context context;
    Corvane::Md5::Init(context);
    unsigned char digest[16];
    Corvane::Md5::Final(digest, context);
    EXPECT_EQ(Corvane::Md5DigestToHex(digest), "d41d8cd98f00b204e9800998ecf8427e");

    // A null pointer with size 0 must behave like no Update at all.
    EXPECT_EQ(Digest(nullptr, 0), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5, LengthsAroundTheBlockAndPaddingBoundaries)
{
    // 55 bytes leave room for the length in the last block, 56 to 63 do not; 64 is a whole block
    // compressed during Update, followed by a padding-only block.
    const struct
    {
        size_t length;
        const char* digest;
    } cases[] = {
        {55, "52c0e574e1198de5fe3f8f11440dcb1b"},  {56, "46c9907fc908ee68b1e7b8e71286a518"},
        {63, "a62f6d59e837867693f042f5b8f5a236"},  {64, "7160b8fb5e9e4023d549c3971fbaeead"},
        {65, "70bd662e7aefbda85a0f7244167b7897"},  {119, "e84905d4214f4d1ca56c2cdcc152b143"},
        {120, "e3eb5a6c8669ea01a8c185b8abc8a5dc"}, {127, "acce2474d6cc8302120d09c818d17ef7"},
        {128, "10b2da1a82f16d99a81a7203fe9f02cb"},
    };

    // Lengths 119, 120, 127 and 128 repeat the 55, 56, 63 and 64 edges one block further on (64 +
    // 55 = 119).
    for (const auto& c : cases)
    {
        const auto data = BytePattern(c.length);
        EXPECT_EQ(Digest(data.data(), static_cast<std::uint32_t>(data.size())), c.digest)
            << c.length << " bytes";
    }
}

TEST(Md5, TheSameDigestHoweverTheMessageIsCut)
{
    const auto data = BytePattern(1000);
    const std::string expected = "10046f077f2082ac19676b8079f1cb1a";

    // Each cutting of the same 1000 bytes must give the one digest. The cuttings include single
    // bytes, runs that straddle the 64-byte block, 63 or 65 bytes at a time, and a zero-length
    // Update in the middle.
    const std::vector<std::vector<std::uint32_t>> cuts = {
        {1000}, {1}, {1, 63, 64, 72}, {63}, {64}, {65}, {3, 130, 0, 17}, {128, 1}, {200},
    };
    for (const auto& pieces : cuts)
        EXPECT_EQ(DigestInPieces(data, pieces), expected) << "first piece " << pieces[0];

    // The pieces 1 + 63 + 64 + 72 add up to exactly 200, so here the last piece is used whole
    // rather than cut short.
    const auto first200 = BytePattern(200);
    EXPECT_EQ(DigestInPieces(first200, {1, 63, 64, 72}), "4c79b81ac94bad7a875519ce6b964c66");
}

TEST(Md5, AMillionBytes)
{
    const std::string million(1000000, 'a');
    // Pieces of 131072 bytes give 7 full pieces and a last one of 1000000 − 917504 = 82496 bytes.
    EXPECT_EQ(DigestInPieces(std::vector<unsigned char>(million.begin(), million.end()), {131072}),
              "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(Md5, CountsBytesInTwoWordsThatCarryAt2To29)
{
    // lo holds the count modulo 2^29, hi the rest; the pending part of the buffer is lo & 0x3f.
    const struct
    {
        std::uint32_t lo, hi, size;
        std::uint32_t expectedLo, expectedHi;
    } cases[] = {
        {0, 0, 100, 100, 0},
        {0x1fffffc0, 0, 64, 0, 1},
        {0x1fffffff, 3, 1, 0, 4},
        {0x1fffff00, 0, 0x200, 0x100, 1},
    };

    // The data values do not matter here; only the counters are checked. Each case starts from
    // Init before lo and hi are overwritten. For example, 0x1fffffc0 + 64 = 0x20000000 = 2^29, so
    // lo wraps to 0 and hi gains 1, while 0x1fffff00 + 0x200 leaves lo at 0x100.
    std::vector<unsigned char> data(1024);
    for (const auto& c : cases)
    {
        Corvane::Md5::Context context;
        Corvane::Md5::Init(context);
        context.lo = c.lo;
        context.hi = c.hi;
        Corvane::Md5::Update(context, data.data(), c.size);
        EXPECT_EQ(context.lo, c.expectedLo) << "lo " << c.lo << " + " << c.size;
        EXPECT_EQ(context.hi, c.expectedHi) << "lo " << c.lo << " + " << c.size;
    }
}

TEST(Md5, FinalWipesTheContext)
{
    Corvane::Md5::Context context;
    Corvane::Md5::Init(context);
    const std::string secret = "some bytes that must not stay behind in memory";
    Corvane::Md5::Update(context, secret.data(), static_cast<std::uint32_t>(secret.size()));
    unsigned char digest[16];
    Corvane::Md5::Final(digest, context);

    // Every byte of the context must be zero after Final, including the counters and any buffered
    // message bytes.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&context);
    EXPECT_TRUE(std::all_of(bytes, bytes + sizeof(context), [](unsigned char b) { return b == 0; }));
}

TEST(Md5, HexIsLowercaseWithTwoDigitsPerByte)
{
    unsigned char digest[16];
    // iota fills 0xf0 up to 0xff. Bytes 0 and 1 are then set so that 10 must print with its
    // leading zero as 0a, and 0 as 00.
    std::iota(digest, digest + 16, static_cast<unsigned char>(0xf0));
    digest[0] = 10;
    digest[1] = 0;
    EXPECT_EQ(Corvane::Md5DigestToHex(digest), "0a00f2f3f4f5f6f7f8f9fafbfcfdfeff");
}
