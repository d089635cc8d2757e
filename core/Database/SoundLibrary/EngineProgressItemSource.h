#pragma once

#include "Database/SoundLibrary/ProgressItemSource.h"

namespace Corvane
{

/** Makes the library's progress items as global progress items of the engine context, listed under
    its "Progress" while they exist. Amounts beyond the items' 32-bit range are scaled down, so the
    published percentage stays right for files of any size.
*/
class EngineProgressItemSource : public ProgressItemSource
{
public:
    std::unique_ptr<Item> CreateItem(EngineContext* context, const std::string& name, int64_t total) override;

    /** The right shift that brings an amount of work into 32 bits. */
    static int GetScaleShift(int64_t total);
};

} // namespace Corvane
