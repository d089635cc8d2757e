/*
 * Checks that the update feed and product list addresses come from an environment variable when it
 * is set, and otherwise from the built-in bases. Also checks that every built-in service address
 * uses https, and that the embedded Japanese language file translates each English manual address
 * into its Japanese one.
 */
#include "BinaryData.h"
#include "ScopedEnvironmentVariable.h"

#include "Shell/NetworkAddresses.h"

#include <gtest/gtest.h>

#include <functional>

namespace Corvane::Common
{
namespace
{
TEST(NetworkAddresses, EnvironmentOverridesTheBuiltInBases)
{
    struct Case
    {
        const char* variable;
        // A function rather than a value, so the address is read again under each environment
        // setting.
        const std::function<juce::String()> address;
        juce::String builtIn;
        const char* path;
    };
    const Case cases[] = {
        {"ZELM_UPDATE_SERVICE_URL", [] { return NetworkAddresses::GetUpdateFeedUrl(); },
         NetworkAddresses::updateServiceUrl, "/softwareupdate/api/v1_0_0_0/products/index.ashx?c=ZQ"},
        {"ZELM_PRODUCT_LIST_URL", [] { return NetworkAddresses::GetProductListUrl(); },
         NetworkAddresses::productListUrl, "/ProductUsbBootUtilityInfo.xml"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.variable);
        {
            // An empty variable counts as unset, giving the built-in base followed by the path.
            ScopedEnvironmentVariable unset(c.variable, "");
            EXPECT_EQ(c.address(), c.builtIn + c.path);
        }
        for (const char* base :
             {"http://127.0.0.1:8080", "http://127.0.0.1:8080/", "http://127.0.0.1:8080//"})
        {
            ScopedEnvironmentVariable overridden(c.variable, base);
            EXPECT_EQ(c.address(), juce::String("http://127.0.0.1:8080") + c.path) << base;
        }
    }
}

TEST(NetworkAddresses, BuiltInServicesAreSecure)
{
    // Every built-in service address must start with https.
    for (const char* address : {NetworkAddresses::updateServiceUrl, NetworkAddresses::productListUrl,
                                NetworkAddresses::onlineManualUrl, NetworkAddresses::systemUpdaterManualUrl,
                                NetworkAddresses::helpCenterUrl})
        EXPECT_TRUE(juce::String(address).startsWith("https://")) << address;
}

TEST(NetworkAddresses, TheLanguageFileMapsTheManualsToTheJapaneseOnes)
{
    const juce::LocalisedStrings japanese(
        juce::String::createStringFromData(BinaryData::jaJP_txt, BinaryData::jaJP_txtSize), false);

    for (const juce::String manual :
         {NetworkAddresses::onlineManualUrl, NetworkAddresses::systemUpdaterManualUrl})
    {
        // Each manual address ends in _E.pdf, and the translation must give the same address
        // ending in _J.pdf.
        ASSERT_TRUE(manual.endsWith("_E.pdf")) << manual;
        EXPECT_EQ(japanese.translate(manual), manual.replace("_E.pdf", "_J.pdf"));
    }
}

} // namespace
} // namespace Corvane::Common
