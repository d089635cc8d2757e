#pragma once

#include "Parameter/DescriptorPublishers.h"

#include <mutex>
#include <vector>

namespace Corvane
{

class EngineContext;

/** The process-wide list of running engine contexts, so that process-wide objects (descriptors
    whose answers depend on an engine) can reach every engine's publishers.

    Contexts enter themselves when they start and leave when they stop. Whoever walks the list holds
    GetMutex() for the whole walk. While it lives it is the descriptors' DescriptorPublishers.
*/
class ContextManager final : public DescriptorPublishers
{
public:
    /** The manager, created on first use; null once it has been destroyed at exit. */
    static ContextManager* GetInstance();

    void Register(EngineContext* context);
    /** Forgets a context; when it was the last, the product forgets that its data was loaded. */
    void Unregister(EngineContext* context);

    std::recursive_mutex& GetMutex() { return mutex; }

    /** Read under GetMutex(). */
    const std::vector<EngineContext*>& GetContexts() const { return contexts; }

    /** The descriptor publishers of the running contexts, under GetMutex(). */
    void ForEachPublisher(const std::function<void(ParameterDescriptor::Listener&)>& visit) override;

    ~ContextManager() override;

private:
    ContextManager();

    std::recursive_mutex mutex;
    std::vector<EngineContext*> contexts;
};

} // namespace Corvane
