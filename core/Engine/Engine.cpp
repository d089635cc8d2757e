#include "Engine/Engine.h"

#include "Engine/EngineContext.h"
#include "Object/EditTransactionQueueSet.h"

#include <chrono>
#include <thread>

namespace Corvane
{

Engine::Engine(EngineContext* engineContext)
    : context(engineContext)
{
}

Engine::~Engine()
{
    editTransactionThread.reset();
}

bool Engine::Initialise([[maybe_unused]] int32_t serverPort, [[maybe_unused]] bool startServer,
                        [[maybe_unused]] int32_t productMidiParameter)
{
    editTransactionThread = std::make_unique<EditTransactionThread>(context);
    editTransactionThread->Start(5, 2, -1);
    return true;
}

void Engine::Shutdown()
{
    shuttingDown.store(true);
    // Its destructor stops it, after it has applied what is still queued.
    editTransactionThread.reset();
}

//==============================================================================
Engine::EditTransactionThread::EditTransactionThread(EngineContext* engineContext)
    : Thread("Edit Transaction")
    , context(engineContext)
{
}

Engine::EditTransactionThread::~EditTransactionThread()
{
    Stop(5000);
}

void Engine::EditTransactionThread::Run()
{
    EditTransactionQueueSet& queueSet = *context->GetEditTransactionQueueSet();
    while (!ShouldStop())
    {
        queueSet.ProcessAllFifos();
        std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(1));
    }
    queueSet.ProcessAllFifos();
}

} // namespace Corvane
