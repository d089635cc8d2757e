#pragma once

#include "Object/Files/LittleEndian.h"

#include <cstddef>
#include <cstdint>

namespace Corvane
{

/** Where a Seek counts its offset from. Any origin other than the first two counts from the end. */
enum SeekOrigin
{
    seekFromStart = 0,
    seekFromCurrent = 1,
    seekFromEnd = 2
};

//==============================================================================
/** A readable stream of bytes with a size and a position, such as a file.

    Offsets, sizes and positions are 64-bit, so files beyond 4 GiB are read like any other.
*/
class DataStreamReadBase
{
public:
    virtual ~DataStreamReadBase() = default;

    virtual void Close() {}

    /** The number of bytes in the stream, 0 when nothing is open. */
    virtual int64_t GetSize() = 0;

    /** Moves the position; origin is a SeekOrigin. Returns false when the move failed. */
    virtual bool Seek(int64_t offset, int origin) = 0;

    /** The current position, or -1 when it cannot be taken. */
    virtual int64_t Tell() = 0;

    /** Reads exactly size bytes; false when fewer arrived. */
    virtual bool Read(void* buffer, size_t size) = 0;

    /** Reads a little-endian 32-bit number; false when fewer than four bytes arrived. */
    bool ReadLittleEndian32(uint32_t& value)
    {
        uint8_t bytes[4] = {};
        if (!Read(bytes, sizeof(bytes)))
            return false;
        value = LittleEndian::Read32(bytes);
        return true;
    }
};

//==============================================================================
/** A writable stream of bytes with a position, such as a file.

    Every failure is reported: Write is true only when every byte was accepted, and Close is false when
    anything since the stream was opened failed, so that a caller never takes a partly written file for
    a good one.
*/
class DataStreamWriteBase
{
public:
    virtual ~DataStreamWriteBase() = default;

    /** Ends the stream; false when a write, a seek or the close itself failed. */
    virtual bool Close() { return true; }

    /** Moves the position; origin is a SeekOrigin. Returns false when the move failed. */
    virtual bool Seek(int64_t offset, int origin) = 0;

    /** The current position, or -1 when it cannot be taken. */
    virtual int64_t Tell() = 0;

    /** Writes all size bytes; false when fewer were written. */
    virtual bool Write(const void* bytes, size_t size) = 0;
};

} // namespace Corvane
