/*
 * Holds the installed list in one atomic pointer. Withdraw uses compare-exchange, so it clears the
 * pointer only while it still points to the caller and leaves a newer install in place.
 */
#include "Parameter/DescriptorPublishers.h"

#include <atomic>

namespace Corvane
{

namespace
{

std::atomic<DescriptorPublishers*> installedPublishers{nullptr};

} // namespace

DescriptorPublishers* DescriptorPublishers::GetInstance()
{
    return installedPublishers.load();
}

void DescriptorPublishers::Install()
{
    installedPublishers.store(this);
}

void DescriptorPublishers::Withdraw()
{
    DescriptorPublishers* self = this;
    installedPublishers.compare_exchange_strong(self, nullptr);
}

} // namespace Corvane
