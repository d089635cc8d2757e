/*
 * Holds an open stream on a temporary copy and releases both when destroyed; the length is
 * measured by seeking to the end.
 */
#include "UsbBootFile.h"

UsbBootFile::UsbBootFile(std::FILE* streamToUse, juce::File copyToUse)
    : stream(streamToUse)
    , copy(std::move(copyToUse))
{
}

UsbBootFile::~UsbBootFile()
{
    std::fclose(stream);
    copy.deleteFile();
}

long UsbBootFile::GetLength() const
{
    const long position = std::ftell(stream);
    if (position < 0 || std::fseek(stream, 0, SEEK_END) != 0)
        return -1;
    const long length = std::ftell(stream);
    // Seeks back so the caller's read position is unchanged.
    return std::fseek(stream, position, SEEK_SET) == 0 ? length : -1;
}
