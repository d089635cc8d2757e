#pragma once

#include <cstdint>
#include <vector>

namespace Corvane
{

/** What a sounding performance needs of the server's publish channel: after each rebuild of its
    mixer routing it publishes the selectors that close feedback loops (an empty list when there is
    none). The server's notification publisher, which the engine root holds
    (ObjectTree::GetObjectNotificationPublisher), implements it beside its object notifications
    and publishes nothing once the server has stopped.
*/
class MixerFeedbackPublisher
{
public:
    virtual ~MixerFeedbackPublisher() = default;

    /** The object ids of the selectors, each once, in the order found. */
    virtual void PublishMixerFeedback(const std::vector<int64_t>& selectorIds) = 0;
};

} // namespace Corvane
