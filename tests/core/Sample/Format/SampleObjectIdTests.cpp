#include "Sample/Format/SampleObjectId.h"

#include <gtest/gtest.h>

using Corvane::SampleObjectId;

TEST(SampleObjectIdTests, BankIdTextShowsContentTypeAndIndexLowByteFirst)
{
    const auto bank = SampleObjectId::MakeBankId(2, 0x0107);
    EXPECT_EQ(bank.ToString(), "5a656c6d-0200-0000-0001-0701ffffffff");
    EXPECT_TRUE(SampleObjectId::IsBankFileName(bank.ToString()));
    EXPECT_EQ(bank.GetBankKey(), 0x20107);
    EXPECT_EQ(SampleObjectId::FromBankKey(0x20107), bank);

    const auto precache = SampleObjectId::MakePcmFileId(0, 7, SampleObjectId::precacheFileIndex);
    EXPECT_EQ(precache.ToString().substr(28), "feffffff");
}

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
    EXPECT_EQ(SampleObjectId::GetOriginFromName("Zelm"), 0);
    EXPECT_EQ(SampleObjectId::GetOriginFromName("Quem"), 1);
    EXPECT_EQ(SampleObjectId::GetOriginFromName("User"), 2);
    EXPECT_EQ(SampleObjectId::GetOriginFromName("user"), 255);
    EXPECT_EQ(SampleObjectId::GetOriginFromName(""), 255);

    EXPECT_TRUE(SampleObjectId::MakeMultiSampleId(1, 7, 3).IsFactory());
    auto user = SampleObjectId::MakeMultiSampleId(2, 7, 3);
    user.bytes[6] = 0x40;
    EXPECT_FALSE(user.IsFactory());
    EXPECT_EQ(SampleObjectId().ToBase64(), "WmVsbQAAAAAAAAAAAAAAAA==");
}
