/*
 * Checks the read-only version node: its two children, the build's version text and a builder text
 * of the form user@host. It also checks how MakeBuilderText fills in a missing user or host.
 */
#include "Engine/VersionInformation.h"

#include <gtest/gtest.h>

#include <string>

using namespace Corvane;

TEST(VersionInformation, ShowsTheBuildsVersionAndBuilderAsReadOnlyTexts)
{
    VersionInformation information;
    EXPECT_STREQ(information.GetName(), "Version");
    ASSERT_EQ(information.GetNumChildren(), 2);
    EXPECT_STREQ(information.GetChildAt(0)->GetName(), "Version");
    EXPECT_STREQ(information.GetChildAt(1)->GetName(), "Builder");
    for (int32_t i = 0; i < 2; ++i)
        EXPECT_FALSE(information.GetChildAt(i)->IsValueEditable()) << i;

    // The build configured here stamps its project version and a user and host.
    EXPECT_EQ(std::string(information.GetChildAt(0)->GetValue().GetText()), "1.0.0");
    const std::string builder = information.GetChildAt(1)->GetValue().GetText();
    // The builder text needs a non-empty part on each side of the '@'.
    const size_t at = builder.find('@');
    ASSERT_NE(at, std::string::npos) << builder;
    EXPECT_GT(at, 0u);
    EXPECT_LT(at + 1, builder.size());
}

TEST(VersionInformation, MissingBuildTextsReadUnknown)
{
    const struct
    {
        const char* user;
        const char* host;
        const char* text;
    } cases[] = {{"ana", "bench", "ana@bench"},
                 {nullptr, nullptr, "unknown@unknown"},
                 {"", "bench", "unknown@bench"},
                 {"ana", "", "ana@unknown"}};
    // Null and empty inputs both become unknown, the user and the host each on their own.
    for (const auto& entry : cases)
    {
        SCOPED_TRACE(entry.text);
        EXPECT_EQ(VersionInformation::MakeBuilderText(entry.user, entry.host), entry.text);
    }
}
