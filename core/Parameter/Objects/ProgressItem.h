#pragma once

#include "Parameter/Objects/IntParameter.h"

namespace Corvane
{

class ObjectTree;

/** The progress of a long operation as a read-only parameter: its value is the percentage done, so
    every listener and connected client follows it through the ordinary value notifications.

    The worker gives the amount of work (in any unit) and reports what is done; the published
    percentage is (done / total) x 100 in single precision, truncated toward zero (0 while the total
    is 0), and the "Percent Unsigned" descriptor keeps it within 0 to 100. Updates take the edit lock
    of the item's engine context, when it is in a tree that has one, so that the value and its
    notification are consistent with the rest of the tree.
*/
class ProgressItem : public ReadOnlyIntParameter
{
public:
    ProgressItem(const char* name, int32_t total);
    ~ProgressItem() override;

    /** Sets the amount of work, with reset also the amount done back to 0, and publishes. */
    void SetTotal(int32_t newTotal, bool reset);

    /** Publishes the percentage of the current amounts, without taking the edit lock. */
    void PublishProgress();

    int32_t GetTotal() const { return total; }
    int32_t GetDone() const { return done; }

    /** The percentage that done and total give, as published. */
    static int32_t ComputePercentage(int32_t done, int32_t total);

protected:
    /** Runs a change of the amounts and publishes it, under the edit lock when there is a context. */
    template <typename Change> void UpdateProgress(Change change);

    int32_t total;
    int32_t done = 0;
};

//==============================================================================
/** A progress item that is listed under the engine root's progress manager ("Progress") while it
    exists, so that clients see every operation in progress. The process-wide progress switch (the
    debug setting "Enable Progress", on by default) can keep new items off that list; they still
    publish their own value.

    The creator owns the item and deletes it when the operation ends, which takes it off the list.
*/
class GlobalProgressItem : public ProgressItem
{
public:
    GlobalProgressItem(ObjectTree* context, const char* name, int32_t total);
    ~GlobalProgressItem() override;

    /** Adds to the amount done and publishes. */
    void AddProgress(int32_t amount);

    /** Sets the amount done and publishes. */
    void SetProgress(int32_t amount);

    /** The process-wide progress switch. */
    static void SetProgressEnabled(bool enabled);
    static bool IsProgressEnabled();
};

} // namespace Corvane
