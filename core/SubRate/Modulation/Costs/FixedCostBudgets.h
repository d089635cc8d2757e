#pragma once

#include <cstdint>

namespace Corvane
{

class ObjectTree;

/** The fixed costs one tracker reports: a count the cost bookkeeping does not use, a synthesis cost
    and a mixer cost, all in processor cycles per audio block. The transition manager sums the records
    of the held sounds it ends, and counts their voices in the first field.
*/
struct CostRecord
{
    int32_t count = 0;
    int32_t synthesisCost = 0;
    int32_t mixerCost = 0;

    /** Adds the part's three figures. */
    CostRecord& operator+=(const CostRecord& part)
    {
        count += part.count;
        synthesisCost += part.synthesisCost;
        mixerCost += part.mixerCost;
        return *this;
    }
};

//==============================================================================
/** The engine's budgets of processor cycles per audio block, as the fixed-cost trackers use them.
    The engine's SystemCost implements it and the engine root hands it out; every call is made under
    the global cost mutex (FixedCostAllocationTrackerBase::GetGlobalCostMutex).
*/
class FixedCostBudgets
{
public:
    virtual ~FixedCostBudgets() = default;

    /** Adds the amount to the reserved synthesis cost. Fails, reserving nothing, only when the budget
        is limited and the amount does not fit even after held transition performances were asked to
        end (force reserves anyway). Sets overBudget when the reserved total is not free yet: the
        budget is exceeded, or voices are being stolen to make room, and the reservation can be
        committed a block later.
    */
    virtual bool ReserveSynthesisCost(int32_t amount, bool force, bool& overBudget) = 0;

    /** Adds the amount to the allocated synthesis cost, taking it from the reservation (not below 0)
        when fromReserved is set.
    */
    virtual void CommitSynthesisCost(int32_t amount, bool fromReserved) = 0;

    /** Takes back a reservation that was never committed; what ended held sounds were to give back
        shrinks by the same amount. Neither figure goes below 0.
    */
    virtual void CancelSynthesisReservation(int32_t amount) = 0;

    /** Frees allocated synthesis cost, and shrinks what ended held sounds were to give back, neither
        below 0; the synthesis threads' load is checked again.
    */
    virtual void ReleaseSynthesisCost(int32_t amount) = 0;

    virtual int32_t GetFixedSynthesisBudget() const = 0;
    virtual int32_t GetFixedSynthesisAllocated() const = 0;

    /** The same four steps on the mixer budget. A mixer reservation steals no voices, and a mixer
        release leaves the synthesis threads alone.
    */
    virtual bool ReserveMixerCost(int32_t amount, bool force, bool& overBudget) = 0;
    virtual void CommitMixerCost(int32_t amount, bool fromReserved) = 0;
    virtual void CancelMixerReservation(int32_t amount) = 0;
    virtual void ReleaseMixerCost(int32_t amount) = 0;

    virtual int32_t GetFixedMixerBudget() const = 0;
    virtual int32_t GetFixedMixerAllocated() const = 0;

    /** Counts costs that ended held sounds will give back soon as free for new reservations. */
    virtual void AddPendingRelease(const CostRecord& record) = 0;

    /** At the start of every audio block, on the driver's callback thread: the driver's load of the
        previous block (1.0 a whole block period), its headroom figure and the cycles the callback
        thread spent on the previous block outside the audio threads' work.
    */
    virtual void Update(float load, float headroom, uint32_t callbackCycles) = 0;
};

/** The budgets of the engine root of the tree, which the engine keeps in it as a port, so that the
    modulation area reaches them without knowing the engine above it. Null without a tree or before
    the engine installed its budgets.
*/
FixedCostBudgets* FixedCostBudgetsOf(ObjectTree* tree);

} // namespace Corvane
