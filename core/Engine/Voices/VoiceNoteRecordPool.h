#pragma once

#include "Engine/Voices/VoiceNoteRecord.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Corvane
{

class EngineContext;

/** The engine's stock of note records, made at start so that notes start without allocating: two per
    voice, and 16 more whenever the stock runs dry. Records are handed back as they are; the next user
    overwrites them. Used on the engine thread only.
*/
class VoiceNoteRecordPool
{
public:
    static constexpr int32_t growth = 16;

    /** Sized from the process-wide voice count. */
    explicit VoiceNoteRecordPool(EngineContext* engineContext);

    /** Makes twice maxNumVoices records (none for a negative count). */
    VoiceNoteRecordPool(EngineContext* engineContext, int32_t maxNumVoices);

    ~VoiceNoteRecordPool();

    /** A free record; never null. */
    VoiceNoteRecord& Acquire();

    void Release(VoiceNoteRecord& record);

    /** Every record made so far, free or not. */
    int32_t GetNumRecords() const { return static_cast<int32_t>(records.size()); }
    int32_t GetNumFree() const { return static_cast<int32_t>(freeRecords.size()); }

    EngineContext* GetEngineContext() const { return engineContext; }

private:
    void Grow(int32_t count);

    EngineContext* engineContext;
    std::vector<std::unique_ptr<VoiceNoteRecord>> records;
    std::vector<VoiceNoteRecord*> freeRecords;
};

} // namespace Corvane
