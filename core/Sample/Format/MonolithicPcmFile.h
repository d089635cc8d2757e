#pragma once

#include "Object/Files/CodedStreamOutput.h"
#include "Sample/Format/SampleObjectId.h"

#include <cstdint>
#include <string>

namespace Corvane
{

/** Writes a monolithic PCM file: one block of raw PCM inside the stored-file framing, laid out so
    that the PCM length always sits at byte 60 and the data always begins at byte 64.

    Readers never parse the header; they seek to 64 plus an offset. A file written in one go:
    @code
    MonolithicPcmFile file(folder, "Bank", 0, 7, SampleObjectId::precacheFileIndex, 0);
    file.WriteHeader(true);
    file.GetStream().WriteRaw(piece, size);
    file.AddPcmBytes(size);
    file.WriteObjectInfo();
    // the destructor patches the PCM length at byte 60
    @endcode
*/
class MonolithicPcmFile
{
public:
    /** Builds the id and the path (folder + the id's text); opens nothing. */
    MonolithicPcmFile(const std::string& folder, const std::string& collectionName, uint8_t origin,
                      uint16_t bankNumber, uint32_t fileIndex, int32_t pcmByteCount);

    /** Closes the stream and, when the PCM byte count changed, writes it at byte 60. */
    ~MonolithicPcmFile();

    /** Opens the file at offset 0 (creating missing folders, truncating when asked) and writes bytes
        0 to 63. False when the file cannot be opened.
    */
    bool WriteHeader(bool truncate);

    /** Opens the file for writing at a byte offset, never truncating. */
    bool OpenAt(int64_t offset);

    /** The stream through which the caller writes the PCM bytes. */
    CodedStreamOutput& GetStream() { return stream; }

    /** Adds appended bytes to the PCM byte count, so that the destructor patches byte 60. */
    void AddPcmBytes(int32_t count);

    /** Writes the length-prefixed ObjectInfo at the stream's position, after the last PCM byte. */
    void WriteObjectInfo();

    const std::string& GetPath() const { return path; }
    const SampleObjectId& GetFileId() const { return fileId; }
    int32_t GetPcmByteCount() const { return pcmByteCount; }

    static constexpr int32_t headerSize = 64;
    static constexpr int32_t pcmLengthPosition = 60;

private:
    std::string collectionName;
    SampleObjectId fileId;
    std::string path;
    CodedStreamOutput stream;
    int64_t pcmLengthPosition_ = 0;
    int32_t pcmByteCount;
    bool lengthChanged = false;

    MonolithicPcmFile(const MonolithicPcmFile&) = delete;
    MonolithicPcmFile& operator=(const MonolithicPcmFile&) = delete;
};

/** The 32-bit PCM length at byte 60 of a monolithic PCM file; 0 when it cannot be read. */
int32_t ReadMonolithicPcmLength(const std::string& path);

} // namespace Corvane
