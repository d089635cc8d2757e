/*
 * Tests SampleObjectId: the text form of bank and PCM file ids, recognising bank file names, the
 * round trip between a bank id and its integer bank key, looking up an origin from its name, and
 * the factory check on raw id bytes. Several tests write single bytes of an id directly to show
 * which byte positions the checks depend on.
 */
#include "Sample/Format/SampleObjectId.h"

#include <gtest/gtest.h>

using Corvane::SampleObjectId;

TEST(SampleObjectIdTests, BankIdTextShowsContentTypeAndIndexLowByteFirst)
{
    // Origin 2 appears in byte 4 of the text, the index 0x0107 is written low byte first as 0701,
    // and the last four bytes are all ff for a bank id.
    const auto bank = SampleObjectId::MakeBankId(2, 0x0107);
    EXPECT_EQ(bank.ToString(), "5a656c6d-0200-0000-0001-0701ffffffff");
    EXPECT_TRUE(SampleObjectId::IsBankFileName(bank.ToString()));
    // The bank key puts the origin above the 16-bit index: 2 and 0x0107 give 0x20107, and
    // FromBankKey rebuilds the same id.
    EXPECT_EQ(bank.GetBankKey(), 0x20107);
    EXPECT_EQ(SampleObjectId::FromBankKey(0x20107), bank);

    // A PCM file id carries its file index low byte first in the last four bytes, so the precache
    // index shows up there.
    const auto precache = SampleObjectId::MakePcmFileId(0, 7, SampleObjectId::precacheFileIndex);
    EXPECT_EQ(precache.ToString().substr(28), "feffffff");
}

// Only the exact text of a bank id counts. A PCM file id is refused even with index 0xFFFFFFFF,
// which makes its last four bytes match a bank id's, and a single added or dropped character is
// refused too.
TEST(SampleObjectIdTests, OnlyBankIdTextsAreBankFileNames)
{
    const struct
    {
        std::string name;
        bool isBank;
    } cases[] = {
        {SampleObjectId::MakeBankId(0, 1).ToString(), true},
        {SampleObjectId::MakeMultiSampleId(0, 1, 3).ToString(), false},
        {SampleObjectId::MakePcmFileId(0, 1, 0xFFFFFFFF).ToString(), false},
        {SampleObjectId::MakeBankId(0, 1).ToString() + "x", false},
        {SampleObjectId::MakeBankId(0, 1).ToString().substr(1), false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SampleObjectId::IsBankFileName(c.name), c.isBank) << c.name;
}

TEST(SampleObjectIdTests, OriginNamesAndFactoryIds)
{
    // Matching is case-sensitive, and any unknown name, the empty name included, gives 255.
    EXPECT_EQ(SampleObjectId::GetOriginFromName("Zelm"), 0);
    EXPECT_EQ(SampleObjectId::GetOriginFromName("Quem"), 1);
    EXPECT_EQ(SampleObjectId::GetOriginFromName("User"), 2);
    EXPECT_EQ(SampleObjectId::GetOriginFromName("user"), 255);
    EXPECT_EQ(SampleObjectId::GetOriginFromName(""), 255);

    EXPECT_TRUE(SampleObjectId::MakeMultiSampleId(1, 7, 3).IsFactory());
    auto user = SampleObjectId::MakeMultiSampleId(2, 7, 3);
    // Setting byte 6 alone is enough to make the id non-factory.
    user.bytes[6] = 0x40;
    EXPECT_FALSE(user.IsFactory());
    EXPECT_EQ(SampleObjectId().ToBase64(), "WmVsbQAAAAAAAAAAAAAAAA==");

    // The bytes as they are: the tag in 0-3 and zeros in 6-7, whatever the others hold.
    struct Case
    {
        size_t byte;
        uint8_t value;
        bool factory;
    };
    const Case cases[] = {{0, 'z', false},  {3, 'M', false}, {3, 0, false},   {6, 1, false},
                          {7, 0x80, false}, {5, 0xFF, true}, {15, 0xFF, true}};
    for (const Case& c : cases)
    {
        // A bank id with origin 0 starts out as factory, so each case changes exactly one byte.
        SampleObjectId id = SampleObjectId::MakeBankId(0, 7);
        id.bytes[c.byte] = c.value;
        EXPECT_EQ(id.IsFactory(), c.factory) << c.byte << " = " << int{c.value};
    }
}
