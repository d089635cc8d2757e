#pragma once

#include "Parameter/DescriptorPublishers.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace Corvane
{

class EngineContext;
class ProcessServices;

/** The process-wide list of live engine roots. The first root to register sets up what every root of
    the process shares; the last one to go releases it. In between, the list answers for code that has
    no root: which roots run (descriptors whose answers depend on an engine reach every engine's
    publisher through it), and whether the calling thread is an audio thread.

    Whoever walks the list holds GetMutex() for the whole walk; the process set-up and release run
    under it too, so a root that registers meanwhile waits until the shared services exist.
    While it lives it is the descriptors' DescriptorPublishers.
*/
class ContextManager final : public DescriptorPublishers
{
public:
    /** The manager, created on first use; null once it has been destroyed at exit. */
    static ContextManager* GetInstance();

    /** Appends the root, after running the process initialisation with the other arguments when no
        root is listed. An exception of the initialisation leaves the root out.
    */
    void RegisterContext(EngineContext* context, uint32_t pcmMemoryPoolSizeMiB, const std::string& rootFolder,
                         double cpuMegahertz, int32_t cpuMode, bool createFolders);

    /** Removes the first entry of the root; when none is left, releases the process. */
    void UnregisterContext(EngineContext* context);

    /** True when the calling thread is the audio callback thread or an audio worker thread of a running
        root whose audio threads are started.
    */
    bool IsAudioThread();

    /** Installs what the process initialisation asks of the layers above the engine (not owned); the
        composition root installs it before a root registers. Null skips those steps.
    */
    void SetProcessServices(ProcessServices* services);

    std::recursive_mutex& GetMutex() { return mutex; }

    /** Read under GetMutex(). */
    const std::vector<EngineContext*>& GetContexts() const { return contexts; }

    /** The descriptor publishers of the running contexts, under GetMutex(). */
    void ForEachPublisher(const std::function<void(ParameterDescriptor::Listener&)>& visit) override;

    ~ContextManager() override;

private:
    ContextManager();

    /** What the first root sets up for all, in this order: the processor figures (CpuInfo), the file
        system's root (only when a root folder is given), the sound library over it, the defaults, the
        current-object map, the effect algorithms and the voice models; then the product's start-up
        (ProductBase::Initialise), the ZeroMQ context, the channel values' prototype and sources, the
        collection file cache, the control change table, the shared modulation sources and the
        database selector descriptors. An exception leaves what was made for the next first root.
    */
    void InitialiseProcess(uint32_t pcmMemoryPoolSizeMiB, const std::string& rootFolder, double cpuMegahertz,
                           int32_t cpuMode, bool createFolders);

    /** What the last root to go releases: the product forgets that its data was loaded, then the
        shutdown registry deletes the process-wide singletons, oldest first, so that the next first
        root sets them up afresh.
    */
    void ReleaseProcess();

    std::recursive_mutex mutex;
    std::vector<EngineContext*> contexts;
    ProcessServices* processServices = nullptr; // read and written under the mutex
};

} // namespace Corvane
