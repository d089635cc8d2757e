// The process's address space, for tests that a size read from a file is not reserved unchecked.

#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>

namespace Corvane::Common::Testing
{

/** The size of the process's address space, in bytes: a reservation shows in it even when no page of
    it is touched. */
inline std::int64_t GetAddressSpace()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmSize:"))
            return std::stoll(line.substr(7)) * 1024;
    ADD_FAILURE() << "no VmSize in /proc/self/status";
    return 0;
}

/** A package's bytes that note the largest address space seen at any read: a reservation made for an
    entry before it is read is held while it is read. */
class AddressSpaceWatchingStream : public juce::MemoryInputStream
{
public:
    using juce::MemoryInputStream::MemoryInputStream;

    int read(void* buffer, int bytes) override
    {
        largest = std::max(largest, GetAddressSpace());
        return juce::MemoryInputStream::read(buffer, bytes);
    }

    std::int64_t largest = 0;
};

} // namespace Corvane::Common::Testing
