#include "Database/SoundLibrary/SoundLibraryBase.h"

#include <gtest/gtest.h>

using Corvane::SoundLibraryBase;

namespace
{

TEST(SoundLibraryBaseTest, DataTypeExtensionsAndStoredTypeNames)
{
    EXPECT_EQ(SoundLibraryBase::GetFileExtension(0), ".corvane");
    EXPECT_EQ(SoundLibraryBase::GetFileExtension(20), ".corvane");
    EXPECT_EQ(SoundLibraryBase::GetFileExtension(-1), ".corvane");
    EXPECT_EQ(SoundLibraryBase::GetFileExtension(7), ".xvdpianotype");
    EXPECT_EQ(SoundLibraryBase::GetFileExtension(19), ".wavetable");
    EXPECT_EQ(SoundLibraryBase::GetDataTypeFromTypeName("Scale"), 8);
    EXPECT_EQ(SoundLibraryBase::GetDataTypeFromTypeName("scale"), 0);
    EXPECT_EQ(SoundLibraryBase::GetDataTypeFromTypeName("WaveSequencer"), 9);
    EXPECT_EQ(SoundLibraryBase::GetDataTypeFromTypeName("RhythmicStepGenerator"), 9);
    EXPECT_EQ(SoundLibraryBase::GetDataTypeFromTypeName(""), 0);
    EXPECT_EQ(SoundLibraryBase::GetDataTypeFromTypeName("Program "), 0);
}

TEST(SoundLibraryBaseTest, ContentKindsAndOrigins)
{
    for (int kind = 1; kind <= 4; ++kind)
        EXPECT_EQ(SoundLibraryBase::GetContentKindGroupName(kind), "Sample");
    EXPECT_EQ(SoundLibraryBase::GetContentKindName(2), "MultiSample");
    EXPECT_EQ(SoundLibraryBase::GetContentKindName(7), "VoiceModel");
    EXPECT_EQ(SoundLibraryBase::GetContentKindName(0), "Unknown");
    EXPECT_EQ(SoundLibraryBase::GetContentKindGroupName(9), "Unknown");
    EXPECT_EQ(SoundLibraryBase::GetOriginName(1), "Quem");
    EXPECT_EQ(SoundLibraryBase::GetOriginName(0x1A), "Unknown");
    EXPECT_EQ(SoundLibraryBase::GetOriginFromName("User"), 2);
    EXPECT_EQ(SoundLibraryBase::GetOriginFromName("user"), 255);
}

} // namespace
