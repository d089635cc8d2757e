#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

/*
    The restore archive as the toolkit's zip reader is given it. That reader takes an archive's whole
    directory in one read, from where the archive's end record says the directory starts to the end of
    the stream; for the restore archive that end is the length the package claims for it, and when the
    reader finds no end record it reads the whole stream. It looks for the record by stepping back from
    the end 22 bytes at a time, seeking the stream at each step, and a compressed entry's stream
    decompresses from its start again for each seek back.
*/

/** The most that the reader may take as an archive's directory: far above any real archive's. */
constexpr std::int64_t maxRestoreArchiveDirectorySpan = std::int64_t(16) << 20;

/**
    A restore archive read from a stream (not owned; it must outlive this one), its last bytes held in
    memory so that the reader's search for the end record does not seek the stream. Whether the reader
    may be given it at all is IsBounded; a stream that is not bounded reads nothing.
*/
class RestoreArchiveStream : public juce::InputStream
{
public:
    /** Reads the last bytes of the source, the end record's size and the largest comment, once and in
        order. */
    explicit RestoreArchiveStream(juce::InputStream& source);

    /** True when the source holds the length it claims, and the end record that the reader will take
        lies whole within those last bytes, with a directory that starts inside the archive and at most
        maxRestoreArchiveDirectorySpan before its end. */
    bool IsBounded() const noexcept { return bounded; }

    juce::int64 getTotalLength() override { return total; }
    bool isExhausted() override { return position >= total; }
    juce::int64 getPosition() override { return position; }
    bool setPosition(juce::int64 newPosition) override;
    int read(void* destination, int maxBytesToRead) override;

private:
    bool FindsBoundedEndRecord() const;

    juce::InputStream& source;
    juce::int64 total = 0;
    juce::int64 tailStart = 0;
    juce::int64 position = 0;
    std::vector<unsigned char> tail;
    bool bounded = false;
};
