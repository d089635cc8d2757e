#pragma once

// A bank open in an engine's sample-bank manager whose multisamples differ in what their players
// tell apart: forward or reverse samples, one or two channels, a fixed channel, offered start
// offsets, and start caches at every start of the forward sample.

#include "Sample/SampleServices.h"
#include "SampleBankGenerator.h"
#include "SampleBankTesting.h"
#include "TempFolder.h"

#include "Engine/EngineContext.h"
#include "Sample/Bank/SampleBankFlat.h"
#include "Sample/Bank/SampleStartCache.h"
#include "Sample/SampleBankManager.h"

#include <memory>

namespace SampleTesting
{

/** Frames of the forward sample's starts: offset n lies at n × 1000 and has a cache of 500 frames. */
constexpr uint32_t startSpacing = 1000;

class EngineBank
{
public:
    /** The bank's multisamples, by index. */
    enum Index : uint32_t
    {
        forward = 0,      // a forward mono sample, three start offsets (one additional, legato, loop-only)
        reverse = 1,      // a reverse mono sample, three start offsets
        stereo = 2,       // a two-channel sample, no start offsets
        fixedChannel = 3, // the two-channel sample on a fixed channel, one start offset
        mixed = 4,        // the forward and the reverse sample, three start offsets
    };

    explicit EngineBank(Corvane::EngineContext& engineContext)
        : engine(engineContext)
    {
        environment.context.engineContext = &engine;
        BankDescription description;
        SampleDescription forwardSample;
        forwardSample.frames = 20000;
        forwardSample.starts1To6 = {1000, 2000, 3000, 4000, 5000, 6000};
        forwardSample.start7 = 7 * startSpacing;
        forwardSample.start8 = 8 * startSpacing;
        // Ranges count bytes: two per frame.
        for (uint32_t offset = 0; offset <= 8; ++offset)
            forwardSample.ranges.push_back(
                {offset * 1100, offset * startSpacing * 2, offset * startSpacing * 2 + 999});
        SampleDescription reverseSample = forwardSample;
        reverseSample.reverse = true;
        reverseSample.reverseStart = 100;
        SampleDescription stereoSample;
        stereoSample.frames = 20000;
        stereoSample.channels = 2;
        stereoSample.ranges.push_back({0, 0, 1999});
        description.samples = {forwardSample, reverseSample, stereoSample};

        auto multi =
            [](const char* name, std::vector<uint16_t> samples, uint8_t attribute, uint8_t channel = 0)
        {
            MultiSampleDescription m;
            m.name = name;
            m.attribute = attribute;
            m.zones.clear();
            for (uint16_t sample : samples)
            {
                KeyZoneDescription zone;
                zone.sampleIndex = sample;
                zone.channelSelect = channel;
                m.zones.push_back(zone);
            }
            return m;
        };
        description.multiSamples = {multi("Forward", {0}, 3), multi("Reverse", {1}, 3),
                                    multi("Stereo", {2}, 0), multi("Fixed Channel", {2}, 1, 1),
                                    multi("Mixed", {0, 1}, 3)};

        const std::string pcm = MakePattern(80000 + 64);
        WritePlainBank(folder.path, description, {pcm});
        auto flat = std::make_unique<Corvane::SampleBankFlat>(
            environment.context, BuildBankMetadata(description), folder.path.string(), false);
        bank = flat.get();
        SampleBankManagerOf(&engine)->AddBank(key, std::move(flat));
    }

    /** The bank's memory is the fixture's: the bank goes before it. */
    ~EngineBank() { SampleBankManagerOf(&engine)->RemoveBank(key); }

    static Poco::UUID Uuid(uint32_t index)
    {
        return Corvane::SampleObjectId::MakeMultiSampleId(0, 7, index).ToUuid();
    }

    /** The forward sample's cache at a start offset. */
    Corvane::SampleStartCache& ForwardCache(int32_t offset)
    {
        return *bank->GetSample(0)->GetDataSource()->FindStartCache(
            static_cast<uint32_t>(offset) * startSpacing, false);
    }

    int32_t ForwardReferences(int32_t offset) { return ForwardCache(offset).GetPoolReferenceCount(); }

    /** The references on every cache of every sample. */
    int32_t AllReferences()
    {
        int32_t total = 0;
        for (int i = 0; i < bank->GetNumSamples(); ++i)
            for (const auto& cache : bank->GetSample(i)->GetDataSource()->GetStartCaches())
                total += cache->GetPoolReferenceCount();
        return total;
    }

    Corvane::EngineContext& engine;
    ObjectTesting::TempFolder folder;
    BankEnvironment environment;
    Corvane::SampleBankFlat* bank = nullptr;
    static constexpr int32_t key = 7;
};

} // namespace SampleTesting
