#pragma once

// The engine-side services a bank needs, for tests: a PCM pool with a real region, and a product
// and sound library whose answers the test sets.

#include "Database/SoundDatabaseRecord.pb.h"
#include "Sample/Bank/SampleBankServices.h"
#include "Sample/Memory/PcmMemoryPool.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace SampleTesting
{

class TestServices : public Corvane::SampleBankServices
{
public:
    bool SupportsSamplePreload() override { return supportsPreload; }
    bool KeepReleasedSampleCaches() override { return keepReleased; }
    bool IsSampleCollectionPreloaded(const Corvane::SampleObjectId& id) override
    {
        return preloadedCollections.count(id.ToString()) != 0;
    }
    bool ReadRecordByColumnText(int column, const std::string& text,
                                ZelmProtocolMessage::SoundDatabase::Record& record) override
    {
        lookups.push_back(text);
        auto found = records.find(text);
        if (column != 1 || found == records.end())
            return false;
        record = found->second;
        return true;
    }
    std::string GetObjectFilePath(const Corvane::SampleObjectId& id) override
    {
        auto found = objectPaths.find(id.ToString());
        return found != objectPaths.end() ? found->second : std::string();
    }

    bool supportsPreload = true;
    bool keepReleased = true;
    std::set<std::string> preloadedCollections;
    std::map<std::string, ZelmProtocolMessage::SoundDatabase::Record> records; // by base64 UUID
    std::map<std::string, std::string> objectPaths;
    std::vector<std::string> lookups;
};

/** A pool over a region of the given size and the context banks are built with. */
struct BankEnvironment
{
    explicit BankEnvironment(int32_t poolBytes = 4 << 20)
        : pool(nullptr)
    {
        pool.AllocateMemory(poolBytes);
        context.pool = &pool;
        context.services = &services;
    }

    Corvane::PcmMemoryPool pool;
    TestServices services;
    Corvane::SampleBankContext context;
};

} // namespace SampleTesting
