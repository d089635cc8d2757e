#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <memory>

/**
    A boot file open for serving to the module: a stream on a temporary copy of it. Destroying it
    closes the stream and removes the copy.
*/
class UsbBootFile
{
public:
    UsbBootFile(std::FILE* stream, juce::File copy);
    ~UsbBootFile();

    UsbBootFile(const UsbBootFile&) = delete;
    UsbBootFile& operator=(const UsbBootFile&) = delete;

    std::FILE* GetStream() const { return stream; }

    /** Its length in bytes, or -1 when it cannot be told. */
    long GetLength() const;

private:
    std::FILE* const stream;
    const juce::File copy;
};

using UsbBootFilePtr = std::unique_ptr<UsbBootFile>;
