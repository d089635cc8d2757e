/*
 * Wraps each library progress item in a global progress item of the engine context. Work amounts
 * are divided by a power of two, chosen from the job's total, so that they fit the item's 32-bit
 * range.
 */
#include "Database/SoundLibrary/EngineProgressItemSource.h"

#include "Engine/EngineContext.h"
#include "Parameter/Objects/ProgressItem.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace Corvane
{

namespace
{

class ScaledItem : public ProgressItemSource::Item
{
public:
    // Members start in declaration order, so name exists before item takes its text. A negative
    // total counts as zero.
    ScaledItem(EngineContext* context, const std::string& itemName, int64_t totalWork)
        : name(itemName)
        , shift(EngineProgressItemSource::GetScaleShift(totalWork))
        , total(std::max<int64_t>(totalWork, 0))
        , item(context, name.c_str(), Scaled(total))
    {
    }

    void AddProgress(int64_t amount) override { SetProgress(done + amount); }

    void SetProgress(int64_t amount) override
    {
        // Amounts are kept unscaled and clamped to 0..total, so the published progress never
        // passes the total.
        done = std::clamp<int64_t>(amount, 0, total);
        item.SetProgress(Scaled(done));
    }

private:
    int32_t Scaled(int64_t amount) const { return static_cast<int32_t>(amount >> shift); }

    // The item keeps the name's pointer, so the text lives as long as the item.
    const std::string name;
    const int shift;
    const int64_t total;
    int64_t done = 0;
    GlobalProgressItem item;
};

} // namespace

// Example: a total of 2^33 gives shift 3, because 2^31 still exceeds the 32-bit maximum by one and
// 2^30 does not. Totals within range, and negative ones, give 0.
int EngineProgressItemSource::GetScaleShift(int64_t total)
{
    int shift = 0;
    while ((total >> shift) > std::numeric_limits<int32_t>::max())
        ++shift;
    return shift;
}

std::unique_ptr<ProgressItemSource::Item>
EngineProgressItemSource::CreateItem(EngineContext* context, const std::string& name, int64_t total)
{
    return std::make_unique<ScaledItem>(context, name, total);
}

} // namespace Corvane
