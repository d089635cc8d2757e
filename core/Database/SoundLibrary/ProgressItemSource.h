#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Corvane
{

class EngineContext;

/** Makes the progress items that long library jobs (copies, digests, finalising) report through, as
    the engine lists them for its clients.

    The library creates, advances and deletes its items only while it holds the engine context's edit
    lock. Without an installed source the jobs run without progress items.
*/
class ProgressItemSource
{
public:
    /** One job's progress: done out of total, published as a percentage. */
    class Item
    {
    public:
        virtual ~Item() = default;
        virtual void AddProgress(int64_t amount) = 0;
        virtual void SetProgress(int64_t done) = 0;
    };

    virtual ~ProgressItemSource() = default;

    virtual std::unique_ptr<Item> CreateItem(EngineContext* context, const std::string& name,
                                             int64_t total) = 0;
};

} // namespace Corvane
