// A whole read of a stream from outside takes what the stream holds up to its limit, and refuses a
// stream that announces or holds more before reserving for it.

#include "Shell/BoundedRead.h"

#include <gtest/gtest.h>

namespace Corvane::Common
{
namespace
{
/** Bytes in memory behind a length of the test's choosing, as a zip entry or a web answer tells one
    (-1: none told). */
class AnnouncingStream : public juce::MemoryInputStream
{
public:
    AnnouncingStream(const juce::MemoryBlock& bytes, juce::int64 announcedLength)
        : juce::MemoryInputStream(bytes, false)
        , announced(announcedLength)
    {
    }

    juce::int64 getTotalLength() override { return announced; }

private:
    const juce::int64 announced;
};

constexpr int limit = 1000;

struct ReadCase
{
    const char* name;
    std::size_t held;
    juce::int64 announced;
    juce::int64 startAt;
    int read; // the bytes read, from startAt on; -1: refused
};

const ReadCase readCases[] = {
    {"Empty", 0, 0, 0, 0},
    {"AtTheLimit", limit, limit, 0, limit},
    {"OverTheLimit", limit + 1, limit + 1, 0, -1},
    {"RestAtTheLimit", limit + 10, limit + 10, 10, limit},
    {"UntoldAtTheLimit", limit, -1, 0, limit},
    {"UntoldOverTheLimit", limit + 1, -1, 0, -1},
    {"ClaimsMoreThanItHolds", 10, 3054859776, 0, -1},
    // As the toolkit reads a stream whole: up to the length it announces.
    {"HoldsMoreThanItClaims", limit + 1, 10, 0, 10},
};

class BoundedRead : public testing::TestWithParam<ReadCase>
{
};
} // namespace

TEST_P(BoundedRead, TakesWhatTheStreamHoldsUpToTheLimit)
{
    const auto& test = GetParam();
    juce::MemoryBlock bytes(test.held);
    for (std::size_t i = 0; i < test.held; ++i)
        bytes[i] = static_cast<char>('a' + i % 26);
    AnnouncingStream stream(bytes, test.announced);
    stream.setPosition(test.startAt);

    const auto result = ReadAtMost(stream, limit);

    ASSERT_EQ(result.has_value(), test.read >= 0);
    if (!result.has_value())
        return;
    const auto from = static_cast<int>(test.startAt);
    EXPECT_EQ(result->toString(), bytes.toString().substring(from, from + test.read));
}

INSTANTIATE_TEST_SUITE_P(Streams, BoundedRead, testing::ValuesIn(readCases),
                         [](const testing::TestParamInfo<ReadCase>& testInfo)
                         { return testInfo.param.name; });

} // namespace Corvane::Common
