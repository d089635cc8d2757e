// Test file contents for restore archives: bytes that look random but deflate well.

#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace Corvane::Common::Testing
{

/** A short random run repeated up to size bytes: files of several 128 KiB blocks whose archive stays
    small (a small restore archive keeps the package validation from pausing). */
inline juce::MemoryBlock PatternBytes(std::size_t size, int seed)
{
    juce::Random random(seed);
    std::vector<char> run(1000);
    for (auto& c : run)
        c = (char)random.nextInt(256);

    juce::MemoryBlock bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = run[i % run.size()];
    return bytes;
}

} // namespace Corvane::Common::Testing
