// The server side of the end-to-end tests: an engine root of a test product, serving on the port
// named on the command line, with its home folder and storage root inside the folder named after
// it (the test's own, so that a killed server leaves nothing behind). Its legacy sample server
// listens on the port given after the folder, else on a free one. The folder's "Volume" is a
// removable volume, named as the program names its media. A fake driver thread has the started
// audio threads run the engine's blocks, and a performance stored in the library at the start is
// selected as the current one, so that clients edit a performance that sounds. Its object service
// keeps a program pool of one program, which clients find by its pool id. It prints
// "ready <port>" once it listens and the performance sounds, as the only line on its standard
// output unless a line "counters" on its standard input asks for the time counters, and ends on a client's
// quit request, on SIGTERM or SIGINT, or when its standard input closes (so that it cannot outlive its test).
// A profiler's signal (SIGPROF) only interrupts it.

#include "API/Server/NLKServer.h"
#include "Bank/Performance/Performance.h"
#include "Bank/Performance/PerformanceSelect.h"
#include "Bank/Program/Program.h"
#include "BlockClock.h"
#include "EndToEndServerProgram.h"
#include "Engine/EngineContext.h"
#include "Engine/Threads/AudioThreadManager.h"
#include "ModelTesting.h"
#include "Object/Files/FileSystem.h"
#include "Object/Product/ProductService.h"
#include "Object/Threads/TimeCounters.h"
#include "PerformanceTesting.h"
#include "Platform/RemovableMediaFolders.h"
#include "Platform/SimulatedClock.h"
#include "Platform/SimulatedVolumeManager.h"
#include "ProgramPoolObjectService.h"

#include <Poco/UUIDGenerator.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

using namespace Corvane;

namespace
{

volatile sig_atomic_t terminationRequested = 0;

void OnTerminationSignal(int)
{
    terminationRequested = 1;
}

void OnInterruptingSignal(int) {}

/** The product's object service with a program pool of one program, which it owns. */
class ProgramPoolService : public ProductService
{
public:
    explicit ProgramPoolService(Server& server)
        : program(EndToEndTesting::pooledProgramName, EngineContextOf(server.GetObjectTree()), nullptr)
        , service(server, {{EndToEndTesting::pooledProgramId, &program}})
    {
    }

    zmqrpc::service& GetService() override { return service; }

private:
    Program program;
    ModelTesting::ProgramPoolObjectService service;
};

/** The test product, whose legacy sample server takes the port it is given, else a free one: the
    fixed one may be held by another program or another run of the tests.
*/
class EndToEndProduct : public ModelTesting::TestProduct
{
public:
    explicit EndToEndProduct(uint16_t port)
        : legacyPort(port)
    {
    }

    void EngineRootCreated(ObjectTree* tree) override
    {
        if (auto* server = dynamic_cast<Server*>(EngineContextOf(tree)->GetServer()))
            server->SetLegacySampleServerPort(legacyPort);
    }

    std::unique_ptr<ProductService> CreateProductService(Server* server) override
    {
        return server != nullptr ? std::make_unique<ProgramPoolService>(*server) : nullptr;
    }

private:
    uint16_t legacyPort;
};

/** The product's audio driver without a device: a thread that registers as the engine's callback
    thread and has the started audio thread manager run a block at every tick of a device's block
    clock, with no input and no output.
*/
class FakeDriver : public Thread
{
public:
    explicit FakeDriver(AudioThreadManager& audioThreads)
        : Thread("Audio Callback")
        , manager(audioThreads)
    {
    }

    ~FakeDriver() override { Stop(-1); }

    /** Starts the audio threads, then the blocks; returns once the thread is the callback thread. */
    void StartBlocks()
    {
        manager.Start();
        auto ready = registered.get_future();
        Start(8);
        ready.wait();
    }

    /** Ends the blocks, then the audio threads. */
    void StopBlocks()
    {
        Stop(-1);
        manager.Stop();
    }

    void Run() override
    {
        manager.RegisterCallbackThread();
        registered.set_value();
        const EndToEndTesting::BlockClock clock;
        while (!ShouldStop())
        {
            manager.ProcessBlock(nullptr, nullptr, 0.0f, idleHeadroom);
            clock.WaitForNextTick();
        }
    }

private:
    // Time to spare in every block.
    static constexpr float idleHeadroom = 3.0f;

    AudioThreadManager& manager;
    std::promise<void> registered;
};

/** Names the removable-media folders as the program does, from a volume layer that holds one
    removable volume: the folder given.
*/
void NameRemovableMedia(const std::filesystem::path& volumeFolder)
{
    std::filesystem::create_directories(volumeFolder);
    Platform::SimulatedClock clock;
    Platform::SimulatedVolumeManager volumes(clock);
    Platform::SimulatedVolume stick;
    stick.driveLetter = 'E';
    stick.label = "STICK";
    stick.removable = true;
    stick.folder = juce::File(volumeFolder.string());
    volumes.AddVolume(stick);
    Platform::RemovableMediaFolders::Update(*FileSystem::GetInstance(), volumes);
}

/** Reads standard input: true once it has closed or failed. Each whole line "counters" has the time
    counters written to the output, one "counter <step> <times> <nanoseconds>" line each, then
    "counters end".
*/
bool InputClosed(int timeoutMs, std::string& pending, int output)
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, timeoutMs) <= 0)
        return false;
    char buffer[256];
    const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (count <= 0)
        return true;
    pending.append(buffer, static_cast<size_t>(count));
    for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n'))
    {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (line != "counters")
            continue;
        std::string report;
        std::istringstream lines(TimeCounters::Report());
        for (std::string counted; std::getline(lines, counted);)
            report += "counter " + counted + "\n";
        report += "counters end\n";
        if (::write(output, report.data(), report.size()) != static_cast<ssize_t>(report.size()))
            return true;
    }
    return false;
}

// PCM memory for the samples a client may upload.
constexpr uint32_t pcmPoolMiB = 4;

// How often the main thread looks for a reason to end.
constexpr int checkIntervalMs = 50;

// Only against a hang: the performance sounds after a few engine blocks.
constexpr auto soundingGuard = std::chrono::seconds(60);

/** Stores a performance named "End To End" in the library and selects it as the current one; true
    once it sounds in the engine.
*/
bool SelectSoundingPerformance(EngineContext& root, NLKServer& server)
{
    int64_t row = 0;
    {
        Performance stored(&root);
        stored.GetNameParameter().SetValue(Value(std::string("End To End")), ServerObject::directChangeMode);
        const Poco::UUID uuid = Poco::UUIDGenerator::defaultGenerator().createRandom();
        row = stored.WriteToDatabase(0, &uuid);
    }
    if (row <= 0)
        return false;
    PerformanceSelect& selection = server.GetCurrentPerformanceSelect();
    selection.SelectNow(row);
    const auto deadline = std::chrono::steady_clock::now() + soundingGuard;
    for (;;)
    {
        {
            EngineContext::EditLock lock(root);
            Performance* selected = selection.GetSelectedPerformance();
            if (selected != nullptr && selected->IsActiveInEngine())
                return true;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int port = argc == 3 || argc == 4 ? std::atoi(argv[1]) : 0;
    const int legacyPort = argc == 4 ? std::atoi(argv[3]) : 0;
    // The server also takes the port after it, for its notifications.
    if (port <= 0 || port >= 65535 || !std::filesystem::is_directory(argv[2]) || legacyPort < 0 ||
        legacyPort > 65535)
    {
        std::cerr << "usage: " << argv[0]
                  << " <port from 1 to 65534> <existing folder> [<legacy sample server port>]" << std::endl;
        return 2;
    }
    // Whatever the framework prints goes with the diagnostics: the test reads only the ready line.
    const int readyOutput = ::dup(STDOUT_FILENO);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // Without SA_RESTART, as the termination's handler.
    action.sa_handler = OnInterruptingSignal;
    sigaction(EndToEndTesting::interruptingSignal, &action, nullptr);

    const std::filesystem::path home = std::filesystem::path(argv[2]) / "Home";
    const std::filesystem::path storageRoot = home / "Storage";
    std::filesystem::create_directories(storageRoot);
    // Writes must pass both the storage root and the home folder.
    setenv("HOME", home.c_str(), 1);

    int exitCode = 0;
    {
        PerformanceTesting::LibraryCleanup cleanup; // after the root
        EndToEndProduct product(static_cast<uint16_t>(legacyPort));
        auto root =
            std::make_unique<EngineContext>(pcmPoolMiB, storageRoot.string(), 0, port, 0.0, 0, true, false);
        NameRemovableMedia(std::filesystem::path(argv[2]) / "Volume");
        auto* server = dynamic_cast<NLKServer*>(root->GetServer());
        FakeDriver driver(*root->GetAudioThreadManager());
        if (server != nullptr && server->IsStarted())
            driver.StartBlocks();
        if (server == nullptr || !server->IsStarted())
        {
            std::cerr << "the server did not start on port " << port << std::endl;
            exitCode = 1;
        }
        else if (!SelectSoundingPerformance(*root, *server))
        {
            std::cerr << "the current performance does not sound" << std::endl;
            exitCode = 1;
        }
        else
        {
            const std::string ready = "ready " + std::to_string(port) + "\n";
            if (::write(readyOutput, ready.data(), ready.size()) != static_cast<ssize_t>(ready.size()))
                terminationRequested = 1;
            std::string pending;
            while (!server->IsQuitRequested() && terminationRequested == 0 &&
                   !InputClosed(checkIntervalMs, pending, readyOutput))
            {
            }
            ::close(readyOutput);
        }
        driver.StopBlocks();
        root.reset();
    }
    return exitCode;
}
