/*
 * Publishes the progress of long operations as a percentage parameter. Each change of done or
 * total runs through UpdateProgress, which takes the tree's edit lock when there is a tree and
 * then publishes the recomputed percentage. Global items also register with the progress manager
 * of their context's services on construction and unregister on destruction. A process-wide atomic
 * switch decides at construction whether that registration happens.
 */
#include "Parameter/Objects/ProgressItem.h"

#include "Object/ObjectServices.h"
#include "Object/ObjectTree.h"
#include "Object/Progress/ProgressManager.h"
#include "Parameter/PercentParameterDescriptor.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <optional>

namespace Corvane
{

namespace
{

// Atomic so the switch can be flipped and read from any thread; it is only consulted when a global
// item is constructed.
std::atomic<bool> progressEnabled{true};

} // namespace

ProgressItem::ProgressItem(const char* name, int32_t totalWork)
    : total(totalWork)
{
    // Starts at 0 percent with enabled state 1.
    Initialise(name, &PercentParameterDescriptor::GetPercentUnsigned(), Value(0), 1);
}

ProgressItem::~ProgressItem() = default;

int32_t ProgressItem::ComputePercentage(int32_t doneWork, int32_t totalWork)
{
    // A total of 0 publishes 0 instead of dividing by zero.
    if (totalWork == 0)
        return 0;
    // For example, done 1 and total 3 give 33.33; truncation gives 33. Done -1 gives -33, left for
    // the descriptor to clip.
    const float percentage = static_cast<float>(doneWork) / static_cast<float>(totalWork) * 100.0f;
    // Far beyond the range the descriptor clips to anyway; the conversion must stay defined.
    constexpr float limit = 2.0e9f;
    // The clamp keeps the float-to-int conversion in range. Done 2147483647 with total 1 gives
    // about 2.1e11, which is cut to 2e9.
    return static_cast<int32_t>(std::trunc(std::fmax(-limit, std::fmin(limit, percentage))));
}

void ProgressItem::PublishProgress()
{
    // The value is set in direct mode.
    SetValue(Value(ComputePercentage(done, total)), directChangeMode);
}

template <typename Change> void ProgressItem::UpdateProgress(Change change)
{
    // Outside a tree the change runs unlocked. Inside one, the lock covers both the change and the
    // publish and is released on return.
    std::optional<ObjectTree::EditLock> lock;
    if (ObjectTree* context = GetObjectTree())
        lock.emplace(*context);
    change();
    PublishProgress();
}

void ProgressItem::SetTotal(int32_t newTotal, bool reset)
{
    UpdateProgress(
        [&]
        {
            // Reset clears the amount done before the new total applies.
            if (reset)
                done = 0;
            total = newTotal;
        });
}

//==============================================================================
GlobalProgressItem::GlobalProgressItem(ObjectTree* context, const char* name, int32_t totalWork)
    : ProgressItem(name, totalWork)
{
    const ObjectServices* services = ObjectServicesOf(context);
    // Without services, or with the switch off, the item stays off the manager's list but still
    // publishes its own value.
    if (services == nullptr || !IsProgressEnabled())
        return;
    if (ProgressManager* manager = services->GetProgressManager())
    {
        // Adding to the manager is a tree change, so it runs under the edit lock.
        ObjectTree::EditLock lock(*context);
        manager->AddChild(this);
    }
}

GlobalProgressItem::~GlobalProgressItem()
{
    // Taken off the list under the edit lock, as readers of the tree expect of every change.
    if (ServerObject* manager = GetParentObject())
    {
        std::optional<ObjectTree::EditLock> lock;
        if (ObjectTree* context = manager->GetObjectTree())
            lock.emplace(*context);
        // Removes exactly this item from the manager.
        manager->RemoveChildren(manager->IndexOfChild(this), 1, false);
    }
}

void GlobalProgressItem::AddProgress(int32_t amount)
{
    UpdateProgress(
        [&]
        {
            // Amounts may be negative and need not add up; the sum saturates instead of overflowing.
            const int64_t sum = static_cast<int64_t>(done) + amount;
            // For example, done 2147483000 plus 1000 saturates at 2147483647.
            done = static_cast<int32_t>(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                                                            std::numeric_limits<int32_t>::max()));
        });
}

void GlobalProgressItem::SetProgress(int32_t amount)
{
    // Taken as given, with no clamping.
    UpdateProgress([&] { done = amount; });
}

void GlobalProgressItem::SetProgressEnabled(bool enabled)
{
    progressEnabled.store(enabled);
}

bool GlobalProgressItem::IsProgressEnabled()
{
    return progressEnabled.load();
}

} // namespace Corvane
