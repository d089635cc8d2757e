// The undo service over TCP: managers are named by the identity the server gives out, and one that
// is gone is refused without being touched.
#include "API/Message/UndoMessages.zmqrpc.h"
#include "API/Server/Server.h"
#include "EngineStyleThread.h"
#include "Object/Undo/UndoManager.h"
#include "Object/Undo/UndoableAction.h"
#include "ServerTesting.h"

#include <zmqrpc/application.h>
#include <zmqrpc/rpc_channel.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace Corvane;
using namespace ServerTesting;
using ZelmProtocolMessage::RESULT_GENERIC_FAILURE;
using ZelmProtocolMessage::RESULT_NO_OBJECT;
using ZelmProtocolMessage::RESULT_OK;

namespace UndoServiceTesting
{

// Deadline passed to Call by every request helper below.
constexpr int32_t deadline = 60000;

/** Adds to a counter when performed, takes it back when undone. */
class CountingAction : public UndoableAction
{
public:
    // Holds a reference, so the counter must outlive every Perform or Undo call on this action.
    explicit CountingAction(int32_t& target)
        : counter(target)
    {
    }

    bool Perform() override
    {
        ++counter;
        return true;
    }

    bool Undo() override
    {
        --counter;
        return true;
    }

private:
    int32_t& counter;
};

// The test's identity is the manager's own address as an integer, so the service can be handed an
// id without being asked for one.
int64_t IdentityOf(const UndoManagerBase& manager)
{
    return static_cast<int64_t>(reinterpret_cast<uintptr_t>(&manager));
}

class UndoServiceTest : public ::testing::Test
{
protected:
    using Stub = ZelmProtocolMessage::UndoService_Stub;

    // The server is built over the engine context and gets the driven heartbeat wait before Start;
    // the client channel is opened to the same port only after Start succeeds, and a failed Start
    // stops the test here.
    void SetUp() override
    {
        context = ObjectTesting::MakeEngineContext();
        server = MakeServer(context.get(), "_zelm-synth._tcp");
        server->SetHeartbeatWait(heartbeat.Wait());
        ASSERT_TRUE(server->Start(ports.Port(), "Test", false));
        service = std::make_unique<ZelmProtocolMessage::UndoService_Stub>(
            client.create_rpc_channel("tcp://127.0.0.1:" + std::to_string(ports.Port())).release(), true);
    }

    void TearDown() override
    {
        // The default manager outlives each fixture, so history left by one test (such as identity
        // zero's begun transaction) would otherwise reach the next.
        UndoManager::GetDefaultManager().ClearUndoHistory();
        // The stub goes first and the context last, since the server was made with a pointer into
        // the context.
        service.reset();
        server.reset();
        context.reset();
    }

    // Returns the whole response so tests can check both the result code and whether a status was
    // attached.
    ZelmProtocolMessage::GetStatusResponse Status(int64_t id)
    {
        ZelmProtocolMessage::GetStatusRequest request;
        request.set_undo_manager_id(id);
        return Call(*service, &Stub::GetStatus, request, deadline);
    }

    // With currentTransactionOnly set, only the transaction now open is a candidate to undo.
    int32_t Undo(int64_t id, bool currentTransactionOnly = false)
    {
        ZelmProtocolMessage::UndoRequest request;
        request.set_undo_manager_id(id);
        request.set_current_transaction_only(currentTransactionOnly);
        return Call(*service, &Stub::Undo, request, deadline).result();
    }

    /** A call that names only the undo manager, answering its result. */
    template <typename Request, typename Response>
    int32_t Simple(int64_t id, void (Stub::*method)(const Request&, Response*, int32_t))
    {
        Request request;
        request.set_undo_manager_id(id);
        return Call(*service, method, request, deadline).result();
    }

    // Redo, clearing and marking dirty carry only the manager id, so they share Simple, whose
    // template arguments are deduced from the stub method pointer.
    int32_t Redo(int64_t id) { return Simple(id, &Stub::Redo); }

    int32_t ClearHistory(int64_t id) { return Simple(id, &Stub::ClearUndoHistory); }

    int32_t ClearFuture(int64_t id) { return Simple(id, &Stub::ClearFutureTransactions); }

    int32_t SetDirty(int64_t id) { return Simple(id, &Stub::SetDirty); }

    int32_t Begin(int64_t id, const std::string& name)
    {
        ZelmProtocolMessage::BeginNewTransactionRequest request;
        request.set_undo_manager_id(id);
        request.set_action_name(name);
        return Call(*service, &Stub::BeginNewTransaction, request, deadline).result();
    }

    PortPair ports;
    DrivenHeartbeat heartbeat;
    std::unique_ptr<EngineContext> context;
    std::unique_ptr<Server> server;
    zmqrpc::application client;
    std::unique_ptr<Stub> service;
};

TEST_F(UndoServiceTest, ALiveManagerIsDrivenAndReportsItsStatus)
{
    UndoManager manager(100, 1);
    const int64_t id = IdentityOf(manager);
    int32_t counter = 0;
    // Two transactions of one action each: counter is 2, and undo describes "Second".
    manager.BeginNewTransaction("First");
    ASSERT_TRUE(manager.Perform(std::make_unique<CountingAction>(counter), ""));
    manager.BeginNewTransaction("Second");
    ASSERT_TRUE(manager.Perform(std::make_unique<CountingAction>(counter), ""));

    auto status = Status(id);
    ASSERT_EQ(status.result(), RESULT_OK);
    ASSERT_TRUE(status.has_status());
    EXPECT_TRUE(status.status().can_undo());
    EXPECT_EQ(status.status().undo_description(), "Second");
    EXPECT_FALSE(status.status().can_redo());

    // Undoing "Second" takes counter from 2 to 1; redoing brings it back to 2, and a second redo
    // has nothing left to redo.
    EXPECT_EQ(Undo(id), RESULT_OK);
    EXPECT_EQ(counter, 1);
    status = Status(id);
    EXPECT_TRUE(status.status().can_redo());
    EXPECT_EQ(status.status().redo_description(), "Second");
    EXPECT_EQ(Redo(id), RESULT_OK);
    EXPECT_EQ(counter, 2);
    EXPECT_EQ(Redo(id), RESULT_GENERIC_FAILURE);

    // A transaction begun but empty: undoing only it undoes nothing.
    EXPECT_EQ(Begin(id, "Third"), RESULT_OK);
    // The open "Third" holds no action, so undoing only it fails and counter stays 2.
    EXPECT_EQ(Undo(id, true), RESULT_GENERIC_FAILURE);
    EXPECT_EQ(counter, 2);

    // Undoing past the empty "Third" undoes "Second", leaving counter at 1 and "Second" redoable
    // until ClearFuture drops it.
    EXPECT_EQ(Undo(id), RESULT_OK);
    EXPECT_EQ(ClearFuture(id), RESULT_OK);
    EXPECT_FALSE(Status(id).status().can_redo());
    EXPECT_EQ(SetDirty(id), RESULT_OK);
    EXPECT_TRUE(Status(id).status().is_dirty());
    // Clearing history undoes nothing: counter stays 1, and afterwards there is nothing to undo.
    EXPECT_EQ(ClearHistory(id), RESULT_OK);
    EXPECT_FALSE(Status(id).status().can_undo());
    EXPECT_EQ(Undo(id), RESULT_GENERIC_FAILURE);
    EXPECT_EQ(counter, 1);
}

TEST_F(UndoServiceTest, IdentitiesOfNoLiveManagerAreRefusedByEveryCall)
{
    // Made first, so that the gone manager cannot have had its address (an optimised build puts both
    // in one stack slot otherwise, and the identity would name a live manager again).
    UndoManager live(100, 1);
    int64_t gone = 0;
    {
        UndoManager manager(100, 1);
        gone = IdentityOf(manager);
    }
    // Cases are a destroyed manager, an address inside a live manager but not at its start, and
    // small, negative and extreme values.
    for (int64_t id : {gone, IdentityOf(live) + 8, int64_t{1}, int64_t{-1}, INT64_MIN, INT64_MAX})
    {
        SCOPED_TRACE(id);
        const auto status = Status(id);
        EXPECT_EQ(status.result(), RESULT_NO_OBJECT);
        EXPECT_FALSE(status.has_status());
        EXPECT_EQ(Undo(id), RESULT_NO_OBJECT);
        EXPECT_EQ(Undo(id, true), RESULT_NO_OBJECT);
        EXPECT_EQ(Redo(id), RESULT_NO_OBJECT);
        EXPECT_EQ(Begin(id, "Name"), RESULT_NO_OBJECT);
        EXPECT_EQ(ClearFuture(id), RESULT_NO_OBJECT);
        EXPECT_EQ(SetDirty(id), RESULT_NO_OBJECT);
        EXPECT_EQ(ClearHistory(id), RESULT_NO_OBJECT);
    }
    // SetDirty on the id just past live's address must not reach live.
    EXPECT_FALSE(live.IsDirty());
}

TEST_F(UndoServiceTest, IdentityZeroIsTheDefaultManager)
{
    // Clearing first leaves the shared default manager with only the empty "Name" transaction, so
    // undo, current-only undo and redo all fail.
    EXPECT_EQ(ClearHistory(0), RESULT_OK);
    EXPECT_EQ(Begin(0, "Name"), RESULT_OK);
    EXPECT_EQ(Undo(0), RESULT_GENERIC_FAILURE);
    EXPECT_EQ(Undo(0, true), RESULT_GENERIC_FAILURE);
    EXPECT_EQ(Redo(0), RESULT_GENERIC_FAILURE);
    EXPECT_EQ(ClearFuture(0), RESULT_OK);
    EXPECT_EQ(SetDirty(0), RESULT_OK);
    const auto status = Status(0);
    EXPECT_EQ(status.result(), RESULT_OK);
    ASSERT_TRUE(status.has_status());
    EXPECT_TRUE(status.status().is_dirty());
    // The dirty flag set through the service is the one the default manager itself reports.
    EXPECT_EQ(status.status().is_dirty(), UndoManager::GetDefaultManager().IsDirty());
}

/** A call that finds the edit lock held waits for it, and its answer shows what the holder did. */
TEST_F(UndoServiceTest, CallsWaitForTheEditLock)
{
    UndoManager manager(100, 1);
    int32_t counter = 0;
    manager.BeginNewTransaction("Held");
    // The main thread holds the edit lock while the caller thread issues its Undo.
    auto lock = std::make_unique<EngineContext::EditLock>(*context);
    std::atomic<int32_t> result{-1};
    std::thread caller([&] { result.store(Undo(IdentityOf(manager))); });
    // This action is performed under the lock, so an Undo that waited for the lock finds it and
    // takes counter from 1 back to 0.
    ASSERT_TRUE(manager.Perform(std::make_unique<CountingAction>(counter), ""));
    // Releasing the lock lets the waiting call proceed; join then guarantees result has been
    // stored.
    lock.reset();
    caller.join();
    EXPECT_EQ(result.load(), RESULT_OK);
    EXPECT_EQ(counter, 0);
}

} // namespace UndoServiceTesting
