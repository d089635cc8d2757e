/*
 * Tests SampleBankServices in two areas. Questions about preloading, keeping released caches and
 * enabled banks go to whichever product currently exists, with fixed answers when there is none. A
 * bank's collection folder is built from its id under the collections folder, and FileUtil reads
 * that folder back to the same bank.
 */
#include "Sample/Bank/SampleBankServices.h"

#include "ModelTesting.h"
#include "Object/Files/FileUtil.h"

#include <gtest/gtest.h>

using namespace Corvane;

namespace
{
/** A product that plays only factory banks and lets released caches go. */
class StrictProduct : public ModelTesting::TestProduct
{
public:
    bool SupportsSamplePreload() const override { return false; }
    bool KeepReleasedSampleCaches() const override { return false; }
    // Enables a bank only when byte 4 of its id is zero. The cases expect this to hold for origin
    // 0 but not for origin 1 or the user origin.
    bool IsSampleBankEnabled(const std::array<uint8_t, 16>& bankId) const override { return bankId[4] == 0; }
};
} // namespace

TEST(SampleBankServicesTests, TheProductsQuestionsGoToTheCurrentProduct)
{
    struct Case
    {
        const char* name;
        int product; // 0 none, 1 the product base's answers, 2 a strict product
        bool preload, keep, factoryEnabled, partnerEnabled, userEnabled;
    };
    const Case cases[] = {
        {"no product", 0, true, true, true, true, false},
        {"the base's answers", 1, true, true, true, true, false},
        {"a strict product", 2, false, false, true, false, false},
    };
    for (const Case& c : cases)
    {
        // The product is never handed to the services, yet their answers follow it, so the
        // services find the product that exists when they are asked. With no product they give the
        // same answers as the product base.
        std::unique_ptr<ProductBase> product;
        if (c.product == 1)
            product = std::make_unique<ModelTesting::TestProduct>();
        else if (c.product == 2)
            product = std::make_unique<StrictProduct>();
        SampleBankServices services;
        EXPECT_EQ(services.SupportsSamplePreload(), c.preload) << c.name;
        EXPECT_EQ(services.KeepReleasedSampleCaches(), c.keep) << c.name;
        EXPECT_EQ(services.IsSampleBankEnabled(SampleObjectId::MakeBankId(0, 7)), c.factoryEnabled) << c.name;
        EXPECT_EQ(services.IsSampleBankEnabled(SampleObjectId::MakeBankId(1, 7)), c.partnerEnabled) << c.name;
        EXPECT_EQ(services.IsSampleBankEnabled(SampleObjectId::MakeBankId(SampleObjectId::originUser, 7)),
                  c.userEnabled)
            << c.name;
    }
}

TEST(SampleBankServicesTests, CollectionFolderIsTheLibrarysFolderOfTheBank)
{
    struct Services : SampleBankServices
    {
        std::string GetCollectionsFolder() override { return "/c/Collections"; }
    };
    struct Case
    {
        uint8_t origin;
        uint16_t number;
        const char* folder;
    };
    // The folder is Sample/ then the origin as two uppercase hex digits, a dash, and the bank
    // number as four, zero-padded: origin 0 with bank 0x0A gives 00-000A.
    const Case cases[] = {
        {0, 0x0A, "/c/Collections/Sample/00-000A"},
        {1, 0xFF, "/c/Collections/Sample/01-00FF"},
        {SampleObjectId::originUser, 0x1234, "/c/Collections/Sample/02-1234"},
        {0xAB, 0xBEEF, "/c/Collections/Sample/AB-BEEF"},
    };
    Services services;
    for (const Case& c : cases)
    {
        const SampleObjectId id = SampleObjectId::MakeBankId(c.origin, c.number);
        const std::string folder = services.GetCollectionFolder(id);
        EXPECT_EQ(folder, c.folder);
        // The services and FileUtil must agree on the folder, or a bank's files would be looked
        // for in one place and registered in another.
        EXPECT_EQ(std::filesystem::path(folder),
                  FileUtil::GetFolderForFactoryKey("/c/Collections", id.ToByteString()));

        // The library registers the folder under the same bank.
        std::string bytes = "Zelm";
        // Pads the buffer to the 16 bytes of an id before parsing writes into it.
        bytes.append(12, '\0');
        ASSERT_TRUE(FileUtil::ParseCollectionFolderName(folder, bytes)) << folder;
        EXPECT_EQ(bytes, id.ToByteString()) << folder;
    }

    // A multisample or PCM file id lies in its bank's folder.
    EXPECT_EQ(services.GetCollectionFolder(SampleObjectId::MakePcmFileId(0, 0x0A, 3)),
              "/c/Collections/Sample/00-000A");
}

TEST(SampleBankServicesTests, NoCollectionFolderWithoutStorage)
{
    struct Services : SampleBankServices
    {
        std::string GetCollectionsFolder() override { return {}; }
    };
    Services services;
    // With no collections folder the result is empty rather than a path relative to Sample/.
    EXPECT_EQ(services.GetCollectionFolder(SampleObjectId::MakeBankId(0, 0x0A)), "");
}
