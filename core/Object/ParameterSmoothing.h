#pragma once

#include "Object/ChangeMode.h"

#include <atomic>
#include <cstdint>

namespace Corvane
{

class ServerObject;

/** The object model's way to the engine's parameter smoother, which turns automation value changes
    into short ramps on the audio thread. The engine's smoother implements it (ParameterSmoother);
    objects find the one of their engine root through ObjectServices::GetParameterSmoothing.

    StartSmoothing and StopSmoothing run on the audio thread; the objects reach it through the engine
    thread. A server object that is destroyed takes itself out of every live smoother first
    (ForgetDeletedObject), so that no smoother keeps a pointer to it.
*/
class ParameterSmoothing
{
public:
    /** One automation value handed over to the audio thread: a parameter and its value. While the
        audio thread applies an entry the parameter pointer carries a mark in its lowest bit, so that
        a destructor waits for it.
    */
    struct PendingValue
    {
        std::atomic<uintptr_t> parameter{0};
        int32_t value = 0;
    };

    /** Starts a ramp toward the target, or retargets the parameter's running ramp (telling its
        listeners at once). Returns the slot number.
    */
    virtual int32_t StartSmoothing(ServerObject* parameter, int32_t targetValue, ChangeMode changeMode) = 0;

    /** Ends the ramps of strict descendants of root (of every parameter when root is null) and
        drops the pending values. With jumpToTarget the parameters take their targets and are told
        in one edit; otherwise they keep the value last written.
    */
    virtual void StopSmoothing(ServerObject* root, bool jumpToTarget) = 0;

    /** Ramps in progress; any thread. */
    virtual int32_t GetNumActiveRamps() const = 0;

    /** Takes a server object that is being destroyed out of every live smoother. Called by its
        destructor while it holds the object's mutex.
    */
    static void ForgetDeletedObject(ServerObject* object);

protected:
    ParameterSmoothing() = default;
    virtual ~ParameterSmoothing() = default;

    /** Enters the smoother among the live ones, which destroyed objects take themselves out of;
        called once the smoother is whole.
    */
    void JoinLiveSmoothers();

    /** Leaves the live smoothers; called first in the smoother's destructor. When it returns, no
        destroyed object looks into the smoother any more.
    */
    void LeaveLiveSmoothers();

    /** Drops the object's pending values and removes its ramps. */
    virtual void ForgetObject(ServerObject* object) = 0;

    /** Notes on the parameter the entry that holds its pending value (null for none); called while
        the parameter's mutex is held.
    */
    static void SetPendingValue(ServerObject& parameter, PendingValue* entry);

private:
    ParameterSmoothing(const ParameterSmoothing&) = delete;
    ParameterSmoothing& operator=(const ParameterSmoothing&) = delete;
};

} // namespace Corvane
