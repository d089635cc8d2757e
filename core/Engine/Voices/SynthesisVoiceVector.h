#pragma once

#include "Engine/Voices/VoiceVectorList.h"

#include <cstdint>

namespace Corvane
{

/** A voice vector as the synthesis threads carry it: the thread that renders it and its load, by
    which the audio thread manager keeps each thread's vectors sorted, lightest first.
*/
class SynthesisVoiceVector
{
public:
    virtual ~SynthesisVoiceVector() = default;

    int32_t GetLoad() const { return load; }
    int32_t GetThread() const { return thread; }

    /** Only while the vector is in no thread's list: the list is sorted by load. */
    void SetLoad(int32_t newLoad) { load = newLoad; }

    /** The vector moved to another synthesis thread. */
    virtual void ThreadChanged(int32_t newThread) { thread = newThread; }

    VoiceVectorLink<SynthesisVoiceVector> threadLink;

private:
    int32_t load = 0;
    int32_t thread = 0;
};

using SynthesisThreadList = VoiceVectorList<SynthesisVoiceVector, &SynthesisVoiceVector::threadLink>;

} // namespace Corvane
