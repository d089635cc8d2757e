/*
 * Runs a client against an in-process server whose every reply comes from the input. ReadRecords
 * splits the input into records of a kind byte, a two-byte length and the bytes. HostileServer
 * queues the answer records and, on its own thread, answers each well-formed request from the
 * front of that queue, while ClientReplies runs operation records through ClientSession and
 * publishes notification records, keeping the input's order. ClientSession keeps remote objects
 * and views in small rings of slots, which later operations name by a byte. SpellClientRecord
 * writes the record form that ReadRecords reads.
 */
#include "ClientReplies.h"

#include "OutsideInputParsers.h"
#include "RpcFrames.h"

#include "API/Client/Client.h"
#include "API/Client/RemoteFileSystem.h"
#include "API/Client/RemoteObject.h"
#include "API/Client/RemoteSoundLibrary.h"
#include "API/Message/SoundLibraryMessages.pb.h"
#include "API/ZmqContext.h"
#include "Database/SoundDatabaseView/SoundDatabaseViewBase.h"
#include "Object/ServerObject.h"
#include "Object/Undo/UndoManagerBase.h"
#include "Parameter/RemoteParameterDescriptor.h"

#include <zmqrpc/proto/zmqrpc.pb.h>

#include <zmq.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace HostileInputs
{

using namespace Corvane;

namespace
{
// Every call's deadline: a server that does not answer costs no more than this.
constexpr int32_t deadlineMs = 200;

// Only against a hang: the subscription reaches the server at once in process.
constexpr auto subscriptionGuard = std::chrono::seconds(60);

// Slot bytes are taken modulo these counts, so every byte value names some slot.
constexpr size_t numObjectSlots = 8;
constexpr size_t numViewSlots = 2;

/** Reads bytes from the front of an operation's arguments; what is missing reads as 0. */
class Arguments
{
public:
    // Only views the bytes; the operation's storage must outlive the reader.
    explicit Arguments(std::string_view bytes)
        : rest(bytes)
    {
    }

    uint8_t Byte()
    {
        // Reading past the end yields 0 instead of failing, so any operation can run on too short
        // an input.
        if (rest.empty())
            return 0;
        const auto byte = static_cast<uint8_t>(rest.front());
        rest.remove_prefix(1);
        return byte;
    }

    uint64_t Number(int32_t bytes)
    {
        uint64_t value = 0;
        for (int32_t i = 0; i < bytes; ++i)
            value |= static_cast<uint64_t>(Byte()) << (8 * i);
        return value;
    }

    // Returns fewer characters when fewer remain.
    std::string Text(size_t length) { return std::string(Take(length)); }
    std::string Rest() { return Text(rest.size()); }

    std::string_view Take(size_t length)
    {
        // substr clamps to what is left, so asking for too much takes the remainder.
        const std::string_view taken = rest.substr(0, length);
        rest.remove_prefix(taken.size());
        return taken;
    }

private:
    std::string_view rest;
};

/** The input's records in their order. */
struct Record
{
    ClientRecord kind;
    std::string_view bytes;
};

std::vector<Record> ReadRecords(std::string_view input)
{
    std::vector<Record> records;
    while (!input.empty())
    {
        // The first byte taken modulo 3 gives the kind, so every byte value is some record kind.
        const auto kind = static_cast<ClientRecord>(static_cast<uint8_t>(input[0]) % 3);
        input.remove_prefix(1);
        // The length is read from up to two bytes; a lone byte 0x05 reads as length 5.
        Arguments length(input.substr(0, 2));
        input.remove_prefix(std::min<size_t>(2, input.size()));
        // A length beyond the input takes what remains, so a truncated last record still counts.
        // The loop ends because each pass removes at least the kind byte.
        const std::string_view bytes = input.substr(0, length.Number(2));
        input.remove_prefix(bytes.size());
        records.push_back({kind, bytes});
    }
    return records;
}

//==============================================================================
/** The server: a socket for requests, answered from the answer records on a thread of its own, and
    a socket for notifications, which the input's thread publishes on. Each server has endpoints of its
    own, so that nothing of an earlier input's client reaches it.
*/
class HostileServer
{
public:
    explicit HostileServer(const std::vector<Record>& records)
        : requests(*API::ZmqContext::GetInstance(), zmq::socket_type::router)
        , notifications(*API::ZmqContext::GetInstance(), zmq::socket_type::xpub)
    {
        static std::atomic<int32_t> made{0};
        const std::string name = "inproc://hostile-server-" + std::to_string(made.fetch_add(1));
        requestEndpoint = name;
        notificationEndpoint = name + "-notifications";
        // Answers are queued before the answering thread starts, so the deque needs no lock.
        for (const Record& record : records)
            if (record.kind == ClientRecord::answer)
                answers.emplace_back(record.bytes);
        // With no linger, closing the sockets does not wait for unsent frames.
        requests.set(zmq::sockopt::linger, 0);
        notifications.set(zmq::sockopt::linger, 0);
        zmqrpc::retry_interrupted([&] { requests.bind(requestEndpoint); });
        zmqrpc::retry_interrupted([&] { notifications.bind(notificationEndpoint); });
        // Started last, once both sockets are bound and the answers are queued.
        answering = std::thread([this] { Answer(); });
    }

    ~HostileServer()
    {
        // Answer checks this after each poll of at most 1 ms, so the join returns soon.
        stopping.store(true);
        answering.join();
    }

    /** Publishes the bytes once the client's subscription has arrived; nothing while the client is
        not connected.
    */
    void Publish(std::string_view bytes, const Corvane::Client& client)
    {
        // Once the subscription has been seen, later calls publish without waiting.
        if (!subscribed)
        {
            const auto deadline = std::chrono::steady_clock::now() + subscriptionGuard;
            zmq::pollitem_t item{notifications.handle(), 0, ZMQ_POLLIN, 0};
            zmq::message_t frame;
            // An XPUB socket delivers subscriptions as frames whose first byte is 1. The wait ends
            // on such a frame, on the client's disconnect, at the guard's deadline, or on a poll
            // error.
            while (!subscribed && !client.IsDisconnected() && std::chrono::steady_clock::now() < deadline &&
                   Poll(&item, 1, std::chrono::milliseconds(1)) >= 0)
                while (zmqrpc::receive_frame(notifications, frame, ZMQ_DONTWAIT))
                    subscribed = subscribed || (frame.size() >= 1 && frame.data<uint8_t>()[0] == 1);
            // Without a subscription the notification is dropped.
            if (!subscribed)
                return;
        }
        zmq::message_t frame(bytes.data(), bytes.size());
        zmqrpc::send_frame(notifications, frame, 0);
    }

    std::string requestEndpoint;
    std::string notificationEndpoint;

private:
    void Answer()
    {
        zmq::pollitem_t item{requests.handle(), 0, ZMQ_POLLIN, 0};
        while (!stopping.load())
        {
            // The 1 ms poll keeps the stop flag checked when no requests come.
            if (Poll(&item, 1, std::chrono::milliseconds(1)) <= 0)
                continue;
            const zmqrpc::frame_list frames = ReceiveFrames(requests);
            // Routing id, empty, event id, header, payload: anything else is not a request.
            if (frames.size() != 5)
                continue;
            // Each well-formed request takes one answer, in input order.
            AnswerRequest(frames[0].to_string(), frames[2].to_string(), NextAnswer());
        }
    }

    std::string NextAnswer()
    {
        // Once the answers run out, every request gets an ok reply with an empty payload.
        if (answers.empty())
            return std::string(1, static_cast<char>(AnswerForm::ok));
        std::string answer(answers.front());
        answers.pop_front();
        return answer;
    }

    void AnswerRequest(const std::string& routingId, const std::string& eventId, const std::string& answer)
    {
        Arguments arguments(answer);
        // The form byte is taken modulo the number of forms, so every byte picks one.
        const auto form =
            static_cast<AnswerForm>(arguments.Byte() % static_cast<uint8_t>(AnswerForm::numForms));
        zmqrpc::rpc_response_header header;
        switch (form)
        {
        case AnswerForm::ok:
            Send(routingId, eventId, header.SerializeAsString(), arguments.Rest());
            break;
        case AnswerForm::error:
            header.set_status(zmqrpc::rpc_response_header::APPLICATION_ERROR);
            // The next byte becomes the application error code and the rest the error text; the
            // payload stays empty.
            header.set_application_error(static_cast<int8_t>(arguments.Byte()));
            header.set_error(arguments.Rest());
            Send(routingId, eventId, header.SerializeAsString(), {});
            break;
        case AnswerForm::rawHeader:
        {
            // A length byte, then that many bytes sent as the header without being serialized.
            const std::string rawHeader = arguments.Text(arguments.Byte());
            Send(routingId, eventId, rawHeader, arguments.Rest());
            break;
        }
        // No reply at all, so the client waits until its call deadline.
        case AnswerForm::none:
            break;
        case AnswerForm::twice:
        {
            const std::string payload = arguments.Rest();
            Send(routingId, eventId, header.SerializeAsString(), payload);
            // The same reply is sent twice for one request.
            Send(routingId, eventId, header.SerializeAsString(), payload);
            break;
        }
        case AnswerForm::otherEvent:
        {
            std::string other = eventId;
            if (!other.empty())
                other[0] = static_cast<char>(other[0] ^ 1);
            Send(routingId, other, header.SerializeAsString(), arguments.Rest());
            break;
        }
        case AnswerForm::numForms:
            break;
        }
    }

    void Send(const std::string& routingId, const std::string& eventId, const std::string& header,
              const std::string& payload)
    {
        // The routing id leads, so the router returns the reply to the client that asked.
        zmqrpc::send_string(requests, routingId, ZMQ_SNDMORE);
        zmqrpc::send_empty(requests, ZMQ_SNDMORE);
        zmqrpc::send_string(requests, eventId, ZMQ_SNDMORE);
        zmqrpc::send_string(requests, header, ZMQ_SNDMORE);
        zmqrpc::send_string(requests, payload, 0);
    }

    zmq::socket_t requests;      // the answering thread's
    zmq::socket_t notifications; // the input's thread's
    // Touched only by the input's thread, in Publish.
    bool subscribed = false;
    std::deque<std::string> answers; // the answering thread's once it runs
    std::atomic<bool> stopping{false};
    std::thread answering;
};

} // namespace

//==============================================================================
struct ClientSession::Slots
{
    std::array<boost::intrusive_ptr<RemoteObject>, numObjectSlots> objects;
    std::array<std::unique_ptr<SoundDatabaseViewBase>, numViewSlots> views;
    size_t nextObject = 0;
    size_t nextView = 0;

    // Any byte names a slot modulo the ring size; the slot may be empty.
    boost::intrusive_ptr<RemoteObject>& Object(uint8_t slot) { return objects[slot % numObjectSlots]; }

    void Hold(Corvane::Object* object)
    {
        // The ring wraps and overwrites the oldest slot; dynamic_cast yields null for a null
        // object or one that is not a RemoteObject, which empties that slot.
        objects[nextObject++ % numObjectSlots] = dynamic_cast<RemoteObject*>(object);
    }
};

ClientSession::ClientSession(Corvane::Client& owner)
    : client(owner)
    , slots(std::make_unique<Slots>())
{
}

ClientSession::~ClientSession()
{
    // Views are reset before objects, while the client is still alive.
    for (auto& view : slots->views)
        view.reset();
    for (auto& object : slots->objects)
        object.reset();
}

void ClientSession::Run(std::string_view operation)
{
    Arguments arguments(operation);
    // The first byte modulo the number of operations picks one; the operation reads its arguments
    // from what follows.
    const auto what =
        static_cast<ClientOperation>(arguments.Byte() % static_cast<uint8_t>(ClientOperation::numOperations));
    switch (what)
    {
    case ClientOperation::findByPath:
        // The returned holder lives to the end of the statement, by which time the slot holds its
        // own reference.
        slots->Hold(client.GetRemoteObjectByPath(arguments.Rest()).get());
        break;
    case ClientOperation::findById:
        // The id is read as eight little-endian bytes.
        slots->Hold(client.GetRemoteObject(static_cast<int64_t>(arguments.Number(8))).get());
        break;
    case ClientOperation::child:
        // An empty slot skips the operation; the child index is one byte, 0 to 255.
        if (auto& object = slots->Object(arguments.Byte()))
            slots->Hold(object->GetChild(arguments.Byte()));
        break;
    case ClientOperation::parent:
        if (auto& object = slots->Object(arguments.Byte()))
            slots->Hold(object->GetParent());
        break;
    case ClientOperation::read:
        if (auto& object = slots->Object(arguments.Byte()))
        {
            // The results are discarded.
            object->GetNumChildren();
            object->HasDynamicChildren();
            object->CanCreateChild();
            object->GetName();
            object->GetFullPath();
            object->GetStorageTypeName();
            if (object->HasValue())
            {
                const Value value = object->GetValue();
                object->GetValueAsText(value);
                object->IsValueEditable();
                if (ParameterDescriptor* descriptor = object->GetParameterDescriptor())
                    descriptor->ConvertValueToText(value);
            }
        }
        break;
    case ClientOperation::setValue:
        if (auto& object = slots->Object(arguments.Byte()))
        {
            // Four bytes give a signed value; value % 5 lies between -4 and 4 and the low bit
            // picks the flag.
            const auto value = static_cast<int32_t>(arguments.Number(4));
            object->SetValue(Value(value), ServerObject::undoableChangeMode);
            object->SetValueByRelativeSteps(value % 5, (value & 1) != 0, ServerObject::undoableChangeMode);
        }
        break;
    case ClientOperation::editChildren:
        if (auto& object = slots->Object(arguments.Byte()))
        {
            const uint8_t edit = arguments.Byte();
            const int32_t index = arguments.Byte();
            const int32_t count = arguments.Byte();
            // The edit byte modulo 3 picks create, delete or rearrange; index and count are single
            // bytes.
            if (edit % 3 == 0)
                object->CreateChild(index, count, ServerObject::undoableChangeMode);
            else if (edit % 3 == 1)
                object->DeleteChild(index, count, ServerObject::undoableChangeMode);
            else
            {
                // count bytes follow as positions; missing ones read as 0.
                std::vector<int32_t> positions(static_cast<size_t>(count));
                for (int32_t& position : positions)
                    position = arguments.Byte();
                object->RearrangeChild(positions, ServerObject::undoableChangeMode);
            }
        }
        break;
    case ClientOperation::release:
        // Drops the slot's reference; an empty slot stays empty.
        slots->Object(arguments.Byte()).reset();
        break;
    case ClientOperation::descriptor:
        if (const auto descriptor =
                client.GetRemoteParameterDescriptor(static_cast<int64_t>(arguments.Number(8))))
        {
            const Value value = descriptor->GetMaxValue();
            descriptor->ConvertTextToValue(descriptor->ConvertValueToText(value));
            descriptor->GetUnitText();
            descriptor->IsValidValue(descriptor->GetMinValue());
            std::vector<Value> values;
            descriptor->GetValidValues(values);
            // At most four group names are asked for.
            for (int32_t group = 0; group < std::min(descriptor->GetNumValueGroups(), 4); ++group)
                descriptor->GetValueGroupName(group);
        }
        break;
    case ClientOperation::openView:
    {
        ZelmProtocolMessage::CreateViewRequest request;
        SoundLibraryBase* library = client.GetSoundLibrary();
        const std::string bytes = arguments.Rest();
        // Without a library or a parsable request, nothing changes, nextView included.
        if (library == nullptr || !request.ParseFromString(bytes))
            break;
        const std::vector<int32_t> columns(request.read_column().begin(), request.read_column().end());
        // The ring overwrites the oldest view, destroying it.
        auto& view = slots->views[slots->nextView++ % numViewSlots];
        view = library->CreateView(columns, request.sort_condition(), request.search_condition());
        if (view != nullptr)
        {
            SoundLibraryBase::RecordList records;
            // At most 10 records, from offset 0.
            view->ReadRecords(records, std::min(view->CountResults(), 10), 0);
        }
        break;
    }
    case ClientOperation::readPage:
        // The offset byte is read before the count byte.
        if (auto& view = slots->views[arguments.Byte() % numViewSlots])
        {
            const int32_t offset = arguments.Byte();
            SoundLibraryBase::RecordList records;
            view->ReadRecords(records, arguments.Byte(), offset);
            for (const auto& record : records)
                view->GetIndexOfRowID(record.id());
        }
        break;
    case ClientOperation::listFiles:
    {
        // Only the low bit of the byte is used.
        const bool recursive = (arguments.Byte() & 1) != 0;
        FileSystemBase::FileList list;
        client.GetFileSystem().GetFileList(arguments.Rest(), list, recursive);
        break;
    }
    case ClientOperation::download:
    {
        // Downloaded bytes are kept in memory and discarded.
        std::ostringstream file;
        client.GetFileSystem().DownloadToStream(file, arguments.Rest(), nullptr);
        break;
    }
    case ClientOperation::upload:
    {
        // A length byte gives the path; everything after it is uploaded with its size.
        const std::string path = arguments.Text(arguments.Byte());
        const std::string bytes = arguments.Rest();
        std::istringstream file(bytes);
        client.GetFileSystem().UploadFromStream(file, path, bytes.size(), nullptr);
        break;
    }
    case ClientOperation::undo:
        if (auto& object = slots->Object(arguments.Byte()))
            if (UndoManagerBase* undo = object->GetUndoManager())
            {
                // The byte modulo 6 picks the undo call; 5 gives SetDirty.
                switch (arguments.Byte() % 6)
                {
                case 0:
                    undo->CanUndo();
                    undo->CanRedo();
                    undo->GetUndoDescription();
                    undo->GetRedoDescription();
                    undo->IsDirty();
                    break;
                case 1:
                    undo->Undo();
                    break;
                case 2:
                    undo->Redo();
                    break;
                case 3:
                    undo->BeginNewTransaction("Edit");
                    break;
                case 4:
                    undo->ClearFutureTransactions();
                    break;
                default:
                    undo->SetDirty();
                    break;
                }
            }
        break;
    case ClientOperation::library:
        if (SoundLibraryBase* library = client.GetSoundLibrary())
        {
            const uint8_t question = arguments.Byte();
            const int32_t argument = arguments.Byte();
            SoundLibraryBase::RowIdSet rows;
            SoundLibraryBase::Record record;
            std::vector<std::string> names;
            std::set<std::string> values;
            // The same byte serves as the data type, row id or column, depending on the question.
            switch (question % 4)
            {
            case 0:
                library->GetCollectionNames({argument}, names);
                break;
            case 1:
                library->GetIdsMatchingDataTypes({argument}, rows);
                break;
            case 2:
                library->ReadRecordByRowId(argument, record);
                break;
            default:
                library->GetUniqueStringValues(argument, values, 0);
                break;
            }
        }
        break;
    case ClientOperation::checkpoint:
        // Uses the same short deadline as every other call.
        client.Checkpoint(deadlineMs);
        break;
    case ClientOperation::numOperations:
        break;
    }
}

//==============================================================================
std::string SpellClientRecord(ClientRecord kind, const std::string& bytes)
{
    // Bytes beyond 0xFFFF are cut off; the length is written low byte first, matching Number(2),
    // so 300 is written as 0x2C 0x01.
    const size_t length = std::min<size_t>(bytes.size(), 0xFFFF);
    std::string spelled;
    spelled.push_back(static_cast<char>(kind));
    spelled.push_back(static_cast<char>(length & 0xFF));
    spelled.push_back(static_cast<char>(length >> 8));
    return spelled + bytes.substr(0, length);
}

void ClientReplies(std::string_view input)
{
    // Read once: the server takes the answers and the loop below takes the rest.
    const std::vector<Record> records = ReadRecords(input);
    // The server outlives the client, whose block closes first.
    HostileServer server(records);
    {
        EditorClient client;
        // Every deadline is short, so an unanswered call costs at most 200 ms.
        client.callDeadlineMs = deadlineMs;
        client.longCallDeadlineMs = deadlineMs;
        client.removeDeadlineMs = deadlineMs;
        client.ConnectToEndpoints("Editor", "2.1", server.requestEndpoint, server.notificationEndpoint, "");
        ClientSession session(client);
        // Records run in input order; answer records are skipped here because the server already
        // holds them.
        for (const Record& record : records)
        {
            if (record.kind == ClientRecord::operation)
                session.Run(record.bytes);
            else if (record.kind == ClientRecord::notification)
                server.Publish(record.bytes, client);
        }
    }
}

} // namespace HostileInputs
