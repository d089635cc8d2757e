#pragma once

#include "Sample/Bank/SampleBase.h"
#include "Sample/Legacy/Model/SampleDataSourceBrindle.h"

#include <array>
#include <cstdint>

namespace Corvane
{

class SampleBankBrindle;

/** A legacy sample over its 86-byte record, kept in host byte order.

    For compressed data the decoder state at every start position is captured when the record is
    read, so that playback can begin decoding there without running from the first frame.
*/
class SampleBrindle : public SampleBase
{
public:
    SampleBrindle(SampleBankBrindle& owner, int indexInBank);

    bool HasLinkedSample() const override { return linkedSample != nullptr; }

    /** The linked sample's data source when there is one, else the own one. */
    SampleDataSourceBase* GetDataSource() override;
    int GetLevel() const override;
    bool IsOneShot() const override { return (GetFlags() & 0x02) != 0; }
    bool IsReverse() const override { return (GetFlags() & 0x04) != 0; }
    bool IsBoosted() const override { return (GetFlags() & 0x08) != 0; }
    bool IsCachedWhole() const override { return (GetFlags() & 0x80) != 0; }
    uint32_t GetStartPosition(int index) const override;
    uint32_t GetLastFrame() const override { return GetLength() - 1; }
    uint32_t GetLoopStart() const override { return Get32(16); }
    uint32_t GetReverseEnd() const override { return Get32(28); }
    uint32_t GetReverseStart() const override;

    /** Positions 0 to 8 and channels 0 and 1; anything else answers (0, 0). */
    std::pair<int16_t, int16_t> GetStartState(int index, int channel) const override;

    //==============================================================================
    /** Reads a big-endian record: links the sample, captures the start states of compressed data
        and prepares the start caches. False, with the link left absent, when the link would close a
        cycle of linked samples.
    */
    bool ReadRecord(const uint8_t* bytes, SampleBankBrindle& bank);

    /** Decodes from the first frame to the furthest start position and keeps the decoder history
        at each. Nothing changes when the file cannot be read or is too short.
    */
    void CaptureStartStates(int channel, SampleBankBrindle& bank);

    void PrepareStartCaches(bool load);

    /** The sample's table in the flat format. */
    uint32_t WriteFlat(flatbuffers::FlatBufferBuilder& builder) const;

    /** A start state table for a position, or 0 when nothing is captured and always is clear. */
    uint32_t WriteStartState(flatbuffers::FlatBufferBuilder& builder, int position, bool always) const;

    //==============================================================================
    uint8_t GetFlags() const { return record[5]; }
    uint32_t GetLength() const { return Get32(20); }
    uint32_t GetSampleRate() const { return Get32(0); }
    uint16_t GetLinkIndex() const;
    int GetIndex() const { return index; }
    SampleBrindle* GetLinkedSample() const { return linkedSample; }
    SampleDataSourceBrindle& GetOwnDataSource() { return dataSource; }
    const SampleDataSourceBrindle& GetOwnDataSource() const { return dataSource; }

    /** Forgets the link (the linked sample is going away). */
    void ClearLink() { linkedSample = nullptr; }

    uint32_t Get32(int offset) const;
    uint16_t Get16(int offset) const;

    std::array<uint8_t, 86> record{};
    uint32_t frameCount = 0;
    int32_t pitch = 0;

    /** [channel][position] = (last decoded value, the one before). */
    std::array<std::array<std::array<int32_t, 2>, 9>, 2> startStates{};

    static constexpr int recordSize = 86;
    static constexpr uint16_t noLink = 0xFFFF;

private:
    SampleDataSourceBrindle dataSource;
    SampleBrindle* linkedSample = nullptr;
    int index;
};

} // namespace Corvane
