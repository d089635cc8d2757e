#pragma once

#include "Parameter/ParameterDescriptor.h"

#include <functional>

namespace Corvane
{

/** The way from a descriptor whose answers depend on an engine to the descriptor publishers of the
    running engine roots, which tell their clients of its changes (ServerParameterDescriptor).

    The engine's list of running roots implements it and installs itself while it lives
    (ContextManager), so that the descriptors reach the roots without knowing the engine above them.
*/
class DescriptorPublishers
{
public:
    /** The installed list; null while none is. */
    static DescriptorPublishers* GetInstance();

    /** Calls back with the descriptor publisher of every running engine root that has one, holding
        the list for the whole walk.
    */
    virtual void ForEachPublisher(const std::function<void(ParameterDescriptor::Listener&)>& visit) = 0;

protected:
    DescriptorPublishers() = default;
    virtual ~DescriptorPublishers() = default;

    /** Makes this list the installed one. */
    void Install();

    /** Takes this list out again, when it is the installed one. */
    void Withdraw();

private:
    DescriptorPublishers(const DescriptorPublishers&) = delete;
    DescriptorPublishers& operator=(const DescriptorPublishers&) = delete;
};

} // namespace Corvane
