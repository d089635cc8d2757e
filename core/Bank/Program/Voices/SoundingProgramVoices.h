#pragma once

#include <cstdint>

namespace Corvane
{

/** What a program needs of the voice allocator of the sounding data it plays in: silencing its
    voices when patches go or voice-assignment settings change. The engine side hands it to the
    program while the program sounds; every call runs on the engine thread.
*/
class SoundingProgramVoices
{
public:
    virtual ~SoundingProgramVoices() = default;

    /** Every voice of the program is released at once. */
    virtual void ReleaseAllVoices() = 0;

    /** Voices not yet started are freed; playing and releasing ones are released quickly. */
    virtual void QuickReleaseAllVoices() = 0;

    /** The same for the voices of one patch list. */
    virtual void QuickReleasePatchVoices(int32_t patchIndex) = 0;

    /** How many per-patch voice lists the allocator keeps. */
    virtual int32_t GetNumPatchVoiceLists() = 0;

    /** The notes that wait for a later block let go of the patches they were prepared for, which are
        about to go; each is prepared again from the patches there are when it starts.
    */
    virtual void ForgetPreparedNotes() = 0;
};

} // namespace Corvane
