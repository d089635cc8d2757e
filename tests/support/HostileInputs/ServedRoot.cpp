#include "ServedRoot.h"

#include "OutsideInputParsers.h"
#include "ScratchStorage.h"
#include "SoundModel.h"

#include "Bank/Performance/Performance.h"
#include "Bank/Performance/PerformanceSelect.h"
#include "Engine/Cost/SystemCost.h"
#include "Engine/Engine.h"
#include "Engine/Threads/AudioThreadManager.h"
#include "FreeTcpEndpoint.h"
#include "LoopbackMidiDeviceType.h"
#include "MIDI/Devices/MidiDeviceGroup.h"
#include "ModelTesting.h"
#include "Parameter/Signal/SeedSource.h"

#include <Poco/UUID.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

namespace HostileInputs
{

using namespace Corvane;

namespace
{
// PCM memory for the samples a peer may upload.
constexpr uint32_t pcmPoolMiB = 4;

// Time to spare in every block, as the product's driver reports it.
constexpr float blockHeadroom = 3.0f;

// The stored performance's, fixed as the seeds are.
const Poco::UUID performanceUuid("5e7ed000-0089-4000-8000-000000000089");

// The first of the engine's random seeds.
constexpr uint32_t firstSeed = 89;

// Only against a hang: the performance sounds after a few blocks.
constexpr auto soundingGuard = std::chrono::seconds(60);

constexpr const char* externalInputName = "External In";
constexpr const char* keyboardName = "Keyboard";
} // namespace

/** The test product with the standard Property Exchange resources and an identity reply; the root's
    legacy sample server takes a free port.
*/
class ServedRoot::Product : public ModelTesting::TestProduct
{
public:
    Product() { RegisterPropertyExchangeResources(); }

    std::string GetProductVersion() const override { return "2.1.3"; }

    bool BuildIdentityReply(ObjectTree*, std::vector<uint8_t>& reply) override
    {
        // Universal non-real-time, every device, identity reply: maker, family, model, version.
        reply = {0x7E, 0x7F, 0x06, 0x02, midiManufacturerId, 0x01, 0x00, 0x02, 0x00, 0x02, 0x01, 0x03, 0x00};
        return true;
    }

    void EngineRootCreated(ObjectTree* tree) override
    {
        if (auto* server = dynamic_cast<Server*>(EngineContextOf(tree)->GetServer()))
            server->SetLegacySampleServerPort(0);
    }
};

/** The engine's random seeds as a counter from a fixed start, so that a run repeats as far as the
    order of the threads' requests lets it.
*/
class ServedRoot::FixedSeeds : public SeedSource
{
public:
    FixedSeeds()
        : previous(SeedSource::Install(this))
    {
    }
    ~FixedSeeds() override { SeedSource::Install(previous); }

    uint32_t SeedFor(const void*) override { return next.fetch_add(1); }

private:
    std::atomic<uint32_t> next{firstSeed};
    SeedSource* const previous;
};

/** "External MIDI"'s port out: hands each message to the listener. */
class ServedRoot::ExternalOutput : public MidiOutputDevice
{
public:
    ExternalOutput()
        : MidiOutputDevice(nullptr, "External Out")
    {
    }

    void SendMessage(const MidiMessage& message) override
    {
        std::lock_guard lock(mutex);
        if (listener)
            listener(message);
    }

    std::mutex mutex;
    std::function<void(const MidiMessage&)> listener; // under mutex
};

/** A thread of the outside world that runs one piece of work at a time. */
class ServedRoot::Outside
{
public:
    Outside()
        : thread([this] { Run(); })
    {
    }

    ~Outside()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
    }

    void Post(std::function<void()> work)
    {
        {
            std::lock_guard lock(mutex);
            pending.push_back(std::move(work));
        }
        wake.notify_all();
    }

private:
    void Run()
    {
        std::unique_lock lock(mutex);
        for (;;)
        {
            wake.wait(lock, [this] { return stopping || !pending.empty(); });
            if (pending.empty())
                return;
            const std::function<void()> work = std::move(pending.front());
            pending.pop_front();
            lock.unlock();
            work();
            lock.lock();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> pending; // under mutex
    bool stopping = false;                     // under mutex
    std::thread thread;
};

struct ServedRoot::Devices
{
    MidiTesting::LoopbackMidiDeviceType type;
    std::shared_ptr<MidiInputDevice> externalInput;
    std::shared_ptr<MidiInputDevice> keyboard;
    ExternalOutput externalOutput;
    zmqrpc::test::reserved_tcp_port_pair ports;
};

//==============================================================================
ServedRoot& ServedRoot::Get()
{
    static ServedRoot served;
    return served;
}

ServedRoot::ServedRoot()
{
    // The voice models and patch limits of the rich performance, and the library the root serves.
    SoundModelEngine();
    ScratchLibrary();
    storageRoot = ScratchStorageRoot();
    // The file services write only below the home folder.
    Require(setenv("HOME", storageRoot.parent_path().c_str(), 1) == 0, "the home folder is set");

    seeds = std::make_unique<FixedSeeds>();
    product = std::make_unique<Product>();
    devices = std::make_unique<Devices>();
    port = devices->ports.port();
    root = std::make_unique<EngineContext>(pcmPoolMiB, storageRoot.string(), 0, port, 0.0, 0, true, false);
    Require(dynamic_cast<NLKServer*>(root->GetServer()) != nullptr && GetServer().IsStarted(),
            "the server starts");

    devices->type.SetPorts({externalInputName, keyboardName}, {});
    devices->type.RefreshDeviceLists();
    devices->externalInput = devices->type.OpenInputDevice(root.get(), externalInputName);
    devices->keyboard = devices->type.OpenInputDevice(root.get(), keyboardName);
    Require(devices->externalInput != nullptr && devices->keyboard != nullptr, "the MIDI inputs open");
    Engine& engine = *root->GetEngine();
    engine.GetExternalMidiGroup().AddInput(devices->externalInput.get());
    engine.GetExternalMidiGroup().AddOutput(&devices->externalOutput);
    engine.GetInternalMidiGroup().AddInput(devices->keyboard.get());

    // Stored before the blocks run, when the root's calls still run on the storing thread.
    int64_t row = 0;
    {
        Performance stored(root.get());
        FillPerformance(stored);
        row = stored.WriteToDatabase(0, &performanceUuid);
    }
    Require(row > 0, "the performance is stored");

    outside = std::make_unique<Outside>();
    AudioThreadManager& audio = *root->GetAudioThreadManager();
    audio.Start();
    audio.RegisterCallbackThread();
    SelectSoundingPerformance(row);
}

ServedRoot::~ServedRoot()
{
    outside.reset();
    Engine& engine = *root->GetEngine();
    engine.GetExternalMidiGroup().RemoveInput(devices->externalInput.get());
    engine.GetExternalMidiGroup().RemoveOutput(&devices->externalOutput);
    engine.GetInternalMidiGroup().RemoveInput(devices->keyboard.get());
    root->GetAudioThreadManager()->Stop();
    devices->externalInput.reset();
    devices->keyboard.reset();
    root.reset();
    devices.reset();
    product.reset();
    seeds.reset();
}

NLKServer& ServedRoot::GetServer()
{
    return *static_cast<NLKServer*>(root->GetServer());
}

std::string ServedRoot::GetRequestEndpoint() const
{
    return "inproc://" + std::to_string(port);
}

std::string ServedRoot::GetNotificationEndpoint() const
{
    return "inproc://" + std::to_string(port + 1);
}

MidiInputDevice& ServedRoot::GetExternalInput()
{
    return *devices->externalInput;
}

MidiInputDevice& ServedRoot::GetKeyboard()
{
    return *devices->keyboard;
}

void ServedRoot::SetExternalOutputListener(std::function<void(const MidiMessage&)> listener)
{
    std::lock_guard lock(devices->externalOutput.mutex);
    devices->externalOutput.listener = std::move(listener);
}

void ServedRoot::RunBlocks(int32_t count)
{
    static AudioInputSet input;
    static AudioOutputSet output;
    AudioThreadManager& audio = *root->GetAudioThreadManager();
    Require(audio.IsCallbackThread(), "the root's blocks run on the thread that made it");
    SystemCost& engineCost = *root->GetEngine()->GetSystemCost();
    for (int32_t i = 0; i < count; ++i)
    {
        // The engine's own budgets hear of the block too, so that it takes its calls.
        engineCost.Update(0.0f, blockHeadroom, 0);
        audio.ProcessBlock(&input, &output, 0.0f, blockHeadroom);
    }
}

void ServedRoot::RunElsewhere(const std::function<void()>& work)
{
    std::atomic<bool> done{false};
    outside->Post(
        [&work, &done]
        {
            work();
            done.store(true);
        });
    while (!done.load())
        RunBlocks(1);
}

void ServedRoot::SelectSoundingPerformance(int64_t row)
{
    PerformanceSelect& selection = GetServer().GetCurrentPerformanceSelect();
    bool sounding = false;
    RunElsewhere(
        [&]
        {
            selection.SelectNow(row);
            const auto deadline = std::chrono::steady_clock::now() + soundingGuard;
            while (!sounding && std::chrono::steady_clock::now() < deadline)
            {
                {
                    EngineContext::EditLock lock(*root);
                    Performance* selected = selection.GetSelectedPerformance();
                    sounding = selected != nullptr && selected->IsActiveInEngine();
                }
                std::this_thread::yield();
            }
        });
    Require(sounding, "the current performance sounds");
}

} // namespace HostileInputs
