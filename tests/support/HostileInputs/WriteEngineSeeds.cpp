// Writes the seeds of the engine root's fuzz targets: a real client's sessions with the served root
// (ServedRoot.h) pass through a relay that writes down every request, answer and notification, so
// that the client's requests become the services' seeds ("service-requests-"), its operations with
// the real services' answers and notifications the client's seeds ("client-replies-"); and MIDI-CI
// inquiries made with the MIDI-CI writers, clock, transport and notes become the MIDI seeds
// ("engine-midi-"). Run it after a change of the services, the client or MIDI-CI and commit what it
// wrote:
//
//     build/debug/tests/support/HostileInputs/write_engine_seeds [folder, the corpus by default]

#include "ClientReplies.h"
#include "EngineMidi.h"
#include "RpcFrames.h"
#include "SeedFiles.h"
#include "ServedRoot.h"
#include "ServiceRequests.h"

#include "API/Client/Client.h"
#include "API/Message/EventMessages.pb.h"
#include "API/Message/SoundLibraryMessages.pb.h"
#include "API/ZmqContext.h"
#include "MIDI/Message/MidiCiMessage.h"
#include "MIDI/Message/MidiNumbers.h"
#include "MIDI/MidiCi/PropertyExchange.h"
#include "Object/Object.h"

#include <zmqrpc/proto/zmqrpc.pb.h>

#include <google/protobuf/stubs/common.h>
#include <zmq.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace Corvane;
using namespace HostileInputs;

namespace
{

//==============================================================================
/** What passed the relay, in the order it passed. */
struct Passed
{
    // The kind decides which fields hold anything and which client record ClientSeed writes for
    // the entry.
    enum Kind
    {
        operation,
        request,
        notification,
    };

    Kind kind;
    std::string bytes;       // the operation; the request's payload; the notification
    std::string service;     // of a request
    std::string method;      // of a request
    // Left out by PassRequest and filled in later by PassAnswer; a request that is never answered
    // keeps it empty, and ClientSeed then writes an answer record with no bytes.
    std::string answer = {}; // of a request: the answer record's bytes (AnswerForm and what follows)
};

/** Between a client and the served root's server: passes every request, answer and notification on
    and writes each down.
*/
class Relay
{
public:
    // The router receives the client's requests and the dealer forwards them to the server; the
    // sub hears the server's notifications and the xpub republishes them to the client. The relay
    // binds the client's side and connects to the root's endpoints.
    explicit Relay(ServedRoot& root)
        : fromClient(*API::ZmqContext::GetInstance(), zmq::socket_type::router)
        , toServer(*API::ZmqContext::GetInstance(), zmq::socket_type::dealer)
        , fromServer(*API::ZmqContext::GetInstance(), zmq::socket_type::sub)
        , toClient(*API::ZmqContext::GetInstance(), zmq::socket_type::xpub)
    {
        // Linger 0 on all four sockets makes closing them drop undelivered messages instead of
        // blocking.
        for (zmq::socket_t* socket : {&fromClient, &toServer, &fromServer, &toClient})
            socket->set(zmq::sockopt::linger, 0);
        zmqrpc::retry_interrupted([&] { fromClient.bind(requestEndpoint); });
        zmqrpc::retry_interrupted([&] { toClient.bind(notificationEndpoint); });
        zmqrpc::retry_interrupted([&] { toServer.connect(root.GetRequestEndpoint()); });
        // The empty prefix subscribes to every notification, before the socket connects.
        fromServer.set(zmq::sockopt::subscribe, "");
        zmqrpc::retry_interrupted([&] { fromServer.connect(root.GetNotificationEndpoint()); });
        // Started only after every socket is set up, because from here on Pass alone uses them;
        // Mark and Take, on other threads, touch only the vectors under the mutex.
        passing = std::thread([this] { Pass(); });
    }

    // Pass sees the flag within one poll timeout. The join comes before the members are destroyed,
    // so no socket closes while the thread still uses it.
    ~Relay()
    {
        stopping.store(true);
        passing.join();
    }

    /** Notes that the client starts an operation. */
    void Mark(const std::string& operation)
    {
        // The session thread calls this before running the operation, so the operation's entry
        // comes before the requests it causes.
        std::lock_guard lock(mutex);
        passed.push_back({Passed::operation, operation, {}, {}});
    }

    std::vector<Passed> Take()
    {
        std::lock_guard lock(mutex);
        // Forgets unanswered requests as well: an answer that arrives later for one of them finds
        // no entry and is not forwarded.
        pending.clear();
        return std::exchange(passed, {});
    }

    // The client connects to these in-process endpoints in place of the server's own.
    const std::string requestEndpoint = "inproc://seed-relay";
    const std::string notificationEndpoint = "inproc://seed-relay-notifications";

private:
    void Pass()
    {
        std::array<zmq::pollitem_t, 4> items{{{fromClient.handle(), 0, ZMQ_POLLIN, 0},
                                              {toServer.handle(), 0, ZMQ_POLLIN, 0},
                                              {fromServer.handle(), 0, ZMQ_POLLIN, 0},
                                              {toClient.handle(), 0, ZMQ_POLLIN, 0}}};
        while (!stopping.load())
        {
            // The 1 ms timeout checks the stop flag at least once a millisecond; a timeout or a
            // poll error just loops.
            if (Poll(items.data(), items.size(), std::chrono::milliseconds(1)) <= 0)
                continue;
            if ((items[0].revents & ZMQ_POLLIN) != 0)
                PassRequest(ReceiveFrames(fromClient));
            if ((items[1].revents & ZMQ_POLLIN) != 0)
                PassAnswer(ReceiveFrames(toServer));
            if ((items[2].revents & ZMQ_POLLIN) != 0)
            {
                // Only the first frame is recorded, but every frame is forwarded; the record is
                // written before the client can receive the notification.
                auto frames = ReceiveFrames(fromServer);
                {
                    std::lock_guard lock(mutex);
                    passed.push_back({Passed::notification, frames[0].to_string(), {}, {}});
                }
                zmqrpc::send_frames(toClient, frames, 0);
            }
            if ((items[3].revents & ZMQ_POLLIN) != 0)
                ReceiveFrames(toClient); // subscriptions: the relay hears everything already
        }
    }

    /** Routing id, empty, event id, header, payload. */
    void PassRequest(zmqrpc::frame_list frames)
    {
        zmqrpc::rpc_request_header header;
        // The router puts the routing id in front, making five frames; a request of another shape,
        // or with a header that does not parse, is neither recorded nor forwarded.
        if (frames.size() != 5 ||
            !header.ParseFromArray(frames[3].data(), static_cast<int>(frames[3].size())))
            return;
        {
            std::lock_guard lock(mutex);
            // Keyed by the event id's bytes: the answer finds its client's routing id and its own
            // entry by index, even when other entries were appended in between. A second request
            // with the same id overwrites the first one's entry.
            pending[frames[2].to_string()] = {frames[0].to_string(), passed.size()};
            passed.push_back({Passed::request, frames[4].to_string(), header.service(), header.method()});
        }
        zmqrpc::frame_list onward;
        // Leaves out the routing id: the dealer sends the other four frames, and the answer comes
        // back without it, which is why pending keeps it.
        for (size_t i = 1; i < frames.size(); ++i)
            onward.push_back(std::move(frames[i]));
        zmqrpc::send_frames(toServer, onward, 0);
    }

    /** Empty, event id, header, payload. */
    void PassAnswer(zmqrpc::frame_list frames)
    {
        // Answers of any other shape are dropped.
        if (frames.size() != 4)
            return;
        std::string routingId;
        {
            std::lock_guard lock(mutex);
            const auto found = pending.find(frames[1].to_string());
            if (found == pending.end())
                return;
            routingId = found->second.first;
            zmqrpc::rpc_response_header header;
            header.ParseFromArray(frames[2].data(), static_cast<int>(frames[2].size()));
            std::string& answer = passed[found->second.second].answer;
            // The record is one AnswerForm byte, then, for OK, the payload; otherwise the
            // application error cut to one byte and the error text. E.g. application error 3 with
            // text "no" gives the error byte, 3, 'n', 'o'.
            if (header.status() == zmqrpc::rpc_response_header::OK)
                answer = std::string(1, static_cast<char>(AnswerForm::ok)) + frames[3].to_string();
            else
                answer = std::string(1, static_cast<char>(AnswerForm::error)) +
                         static_cast<char>(header.application_error()) + header.error();
            // Erased, so a second answer with the same event id finds no entry and is not
            // forwarded.
            pending.erase(found);
        }
        zmqrpc::frame_list back;
        // The routing id goes back in front so that the router delivers the answer to the client
        // that asked; the four answer frames follow unchanged.
        back.emplace_back(routingId.data(), routingId.size());
        for (zmq::message_t& frame : frames)
            back.push_back(std::move(frame));
        zmqrpc::send_frames(fromClient, back, 0);
    }

    zmq::socket_t fromClient; // the relay thread's from here on, as are the others
    zmq::socket_t toServer;
    zmq::socket_t fromServer;
    zmq::socket_t toClient;
    std::mutex mutex;
    std::vector<Passed> passed;                                    // under mutex
    std::map<std::string, std::pair<std::string, size_t>> pending; // event id: routing id, request
    std::atomic<bool> stopping{false};
    std::thread passing;
};

//==============================================================================
std::string Op(ClientOperation what, std::initializer_list<uint8_t> arguments = {})
{
    // One operation byte, then each argument as one byte, e.g. Op(read, {3}) is the read code
    // followed by 3.
    std::string bytes(1, static_cast<char>(what));
    for (const uint8_t argument : arguments)
        bytes.push_back(static_cast<char>(argument));
    return bytes;
}

// The text follows the operation byte as it stands, with no length.
std::string Op(ClientOperation what, const std::string& text)
{
    return Op(what) + text;
}

// Low byte first, cut to the given width: Number(12000, 4) is 0xE0, 0x2E, 0, 0, and the uint32 of
// -2 becomes 0xFE, 0xFF, 0xFF, 0xFF.
std::string Number(uint64_t value, int32_t bytes)
{
    std::string spelled;
    for (int32_t i = 0; i < bytes; ++i)
        spelled.push_back(static_cast<char>(value >> (8 * i)));
    return spelled;
}

/** One session: connect, the operations, leave; the relay's record of it. */
std::vector<Passed> RunSession(ServedRoot& root, Relay& relay, const std::vector<std::string>& operations)
{
    // Set only after the inner scope has destroyed the client, so whatever the client sends while
    // closing still passes while blocks run.
    std::atomic<bool> done{false};
    std::thread session(
        [&]
        {
            {
                EditorClient client;
                if (client.ConnectToEndpoints("Editor", "2.1", relay.requestEndpoint,
                                              relay.notificationEndpoint, "") == Client::connected)
                {
                    ClientSession operating(client);
                    for (const std::string& operation : operations)
                    {
                        // The entry is recorded before the operation runs, so ClientSeed places
                        // the operation ahead of its answers.
                        relay.Mark(operation);
                        operating.Run(operation);
                    }
                    // What the last operation made the server publish arrives before the client leaves.
                    client.Checkpoint(static_cast<uint32_t>(client.callDeadlineMs));
                }
                else
                    std::fprintf(stderr, "the client did not connect through the relay\n");
            }
            // Set whether or not the client connected, so the loop below also ends when the
            // connection failed.
            done.store(true);
        });
    // The served root's blocks run on this thread only.
    while (!done.load())
        root.RunBlocks(1);
    // Take comes after the join, so the record holds the whole session, including what arrived
    // during the checkpoint.
    session.join();
    return relay.Take();
}

/** The session as the services' seed: the requests the client sent, in their order. */
std::string ServiceSeed(const std::vector<Passed>& session)
{
    // Only requests count, each spelled in ServiceRequests' format; SpellServiceRequest gives
    // nothing for a request it cannot spell, which then leaves no bytes in the seed.
    std::string seed;
    for (const Passed& passed : session)
        if (passed.kind == Passed::request)
            seed += SpellServiceRequest(passed.service, passed.method, passed.bytes);
    return seed;
}

/** The session as the client's seed: each operation, then the answers to its requests and the
    notifications that came meanwhile.
*/
std::string ClientSeed(const std::vector<Passed>& session)
{
    // A request's record carries its answer, not its payload, so answers follow in the order the
    // requests were sent, with notifications between them where they passed the relay.
    std::string seed;
    for (const Passed& passed : session)
        switch (passed.kind)
        {
        case Passed::operation:
            seed += SpellClientRecord(ClientRecord::operation, passed.bytes);
            break;
        case Passed::request:
            seed += SpellClientRecord(ClientRecord::answer, passed.answer);
            break;
        case Passed::notification:
            seed += SpellClientRecord(ClientRecord::notification, passed.bytes);
            break;
        }
    return seed;
}

/** The sessions of the seeds, each by its name. */
std::vector<std::pair<std::string, std::vector<std::string>>> Sessions(ServedRoot& root)
{
    using O = ClientOperation;
    // Both ids fall back to 0 when the path, the object or the descriptor is not found.
    const std::string performance = "Current Performance|Object";
    Object* performanceObject = root.GetServer().FindObjectAtPath(performance);
    const int64_t performanceId = performanceObject != nullptr ? performanceObject->GetID() : 0;
    Object* transpose = root.GetServer().FindObjectAtPath(performance + "|Transpose");
    ParameterDescriptor* descriptor = transpose != nullptr ? transpose->GetParameterDescriptor() : nullptr;
    const int64_t descriptorId = descriptor != nullptr ? descriptor->GetID() : 0;

    namespace Database = ZelmProtocolMessage::SoundDatabase;
    // A view that reads name, data type and tag, sorted by name in descending order; warm copies
    // it and adds the tag "Warm" and names starting with "P".
    ZelmProtocolMessage::CreateViewRequest byName;
    byName.add_read_column(Database::COLUMN_NAME);
    byName.add_read_column(Database::COLUMN_DATA_TYPE);
    byName.add_read_column(Database::COLUMN_TAG);
    auto* order = byName.mutable_sort_condition()->add_sort_key_order();
    order->set_key(Database::SortCondition::KEY_NAME);
    order->set_order(Database::SortCondition::ORDER_DESCENDING);
    ZelmProtocolMessage::CreateViewRequest warm = byName;
    warm.mutable_search_condition()->add_tag_group()->add_tag("Warm");
    warm.mutable_search_condition()->set_keyword("P");
    warm.mutable_search_condition()->set_keyword_search_option(
        Database::SearchCondition::KEYWORD_SEARCH_OPTION_STARTS_WITH);

    // WriteSeeds runs these in order, each through a new client; each name becomes part of two
    // file names, e.g. "objects" gives service-requests-objects.bin and
    // client-replies-objects.bin. The 9-character length keeps the leading null byte in
    // "\0Internal".
    return {
        {"objects",
         {Op(O::findByPath, ""),
          Op(O::read, {0}),
          Op(O::child, {0, 0}),
          Op(O::read, {1}),
          Op(O::child, {0, 1}),
          Op(O::read, {2}),
          Op(O::findByPath, performance),
          Op(O::read, {3}),
          Op(O::child, {3, 0}),
          Op(O::read, {4}),
          Op(O::parent, {4}),
          Op(O::read, {5}),
          Op(O::findByPath, performance + "|Tracks"),
          Op(O::read, {6}),
          Op(O::child, {6, 0}),
          Op(O::read, {7}),
          Op(O::editChildren, {6, 0, 5, 1}),
          Op(O::editChildren, {6, 1, 5, 1}),
          Op(O::release, {7}),
          Op(O::findById) + Number(performanceId, 8),
          Op(O::read, {0}),
          Op(O::release, {1}),
          Op(O::release, {2}),
          Op(O::checkpoint)}},
        {"values",
         {Op(O::findByPath, performance + "|Transpose"), Op(O::read, {0}),
          Op(O::setValue) + '\0' + Number(3, 4), Op(O::checkpoint), Op(O::read, {0}), Op(O::undo, {0, 0}),
          Op(O::undo, {0, 1}), Op(O::undo, {0, 2}), Op(O::undo, {0, 3}),
          Op(O::setValue) + '\0' + Number(static_cast<uint32_t>(-2), 4), Op(O::undo, {0, 5}),
          Op(O::undo, {0, 4}), Op(O::findByPath, performance + "|Tempo"), Op(O::read, {1}),
          Op(O::setValue) + '\1' + Number(12000, 4), Op(O::descriptor) + Number(descriptorId, 8),
          Op(O::checkpoint)}},
        {"library",
         {Op(O::openView, byName.SerializeAsString()), Op(O::readPage, {0, 0, 10}),
          Op(O::openView, warm.SerializeAsString()), Op(O::readPage, {1, 1, 2}), Op(O::library, {0, 0}),
          Op(O::library, {1, 2}), Op(O::library, {2, 1}), Op(O::library, {3, 1}), Op(O::checkpoint)}},
        {"files",
         {Op(O::listFiles, std::string("\0Internal", 9)),
          Op(O::upload, std::string("\x11") + "External/seed.txt" + "seed"),
          Op(O::listFiles, std::string("\1External")), Op(O::download, "External/seed.txt"),
          Op(O::download, "External/none.txt"), Op(O::checkpoint)}},
    };
}

/** Notes, a controller, pressure, a bend and raw MIDI as a peer plays them through the event service. */
std::string EventRequests()
{
    // Spelled directly in ServiceRequests' format, without a client session: a note on, raw
    // messages, then the matching note off.
    std::string seed;
    ZelmProtocolMessage::NoteOnRequest on;
    on.set_channel(1);
    on.set_note(60);
    on.set_velocity(100);
    seed += SpellServiceRequest("EventService", "NoteOn", on.SerializeAsString());
    ZelmProtocolMessage::RawMidiMessageRequest raw;
    for (const std::string& bytes : {std::string("\xB0\x40\x7F"), std::string("\xD0\x30"),
                                     std::string("\xE0\x00\x60"), std::string("\xF0\x7E\x7F\x06\x01\xF7")})
    {
        raw.set_midi_message(bytes);
        seed += SpellServiceRequest("EventService", "RawMidiMessage", raw.SerializeAsString());
    }
    ZelmProtocolMessage::NoteOffRequest off;
    off.set_channel(1);
    off.set_note(60);
    seed += SpellServiceRequest("EventService", "NoteOff", off.SerializeAsString());
    return seed;
}

//==============================================================================
/** MIDI frames: the flags, the length and the bytes. */
class Frames
{
public:
    Frames& Add(FromDevice source, const std::vector<uint8_t>& bytes, int32_t blocksAfter = 1)
    {
        // Flags from EngineMidiFlags, then the byte count in one byte, then the bytes.
        frames.push_back(static_cast<char>(EngineMidiFlags(source, blocksAfter)));
        frames.push_back(static_cast<char>(bytes.size()));
        frames.append(bytes.begin(), bytes.end());
        return *this;
    }

    Frames& Add(FromDevice source, const MidiMessage& message, int32_t blocksAfter = 1)
    {
        // Copies the built message's bytes into a frame.
        return Add(source, std::vector<uint8_t>(message.GetData(), message.GetData() + message.GetLength()),
                   blocksAfter);
    }

    std::string frames;
};

// The source MUID of every MIDI-CI message here; the invalidate message names it again.
constexpr int32_t remoteMuid = 0x0234567;

/** The remote device's Discovery, to every device. */
std::vector<uint8_t> Discovery()
{
    using namespace Midi::MidiCi;
    // Every byte starts as the SysEx start; index 0 keeps it and WriteMessageHeader writes the
    // header from index 1.
    std::vector<uint8_t> bytes(1 + headerSize, Midi::systemExclusive);
    WriteMessageHeader(bytes.data() + 1, SubId2::discovery, remoteMuid, broadcastMuid);
    const std::vector<uint8_t> identity{0x41, 0, 0, 1, 0, 2, 0, 1, 0, 0, 0, 0x0E, 0, 0x10, 0, 0};
    bytes.insert(bytes.end(), identity.begin(), identity.end());
    bytes.push_back(Midi::endOfExclusive);
    return bytes;
}

/** A Property Exchange inquiry of the kind with the JSON header, to every device. */
MidiMessage Inquiry(uint8_t subId2, uint8_t requestId, const std::string& header,
                    const std::string& body = {})
{
    using namespace Midi::MidiCi;
    PropertyExchangeRecord record;
    record.requestId = requestId;
    // From the remote MUID to every device, like the other MIDI-CI messages here.
    InitMessageHeader(record, subId2, remoteMuid, broadcastMuid);
    record.SetHeader(header);
    record.SetBody(body);
    // Sent as the only chunk, 1 of 1.
    SetChunkNumbers(record, 1, 1);
    return BuildPropertyExchangeSysEx(record);
}

std::vector<uint8_t> CapabilitiesInquiry()
{
    using namespace Midi::MidiCi;
    std::vector<uint8_t> bytes(1 + headerSize, Midi::systemExclusive);
    WriteMessageHeader(bytes.data() + 1, SubId2::propertyExchangeCapabilities, remoteMuid, broadcastMuid);
    bytes.push_back(4); // simultaneous requests
    bytes.push_back(Midi::endOfExclusive);
    return bytes;
}

std::map<std::string, std::string> MidiSeeds()
{
    using namespace Midi::MidiCi;
    const FromDevice outside = FromDevice::outside;
    Frames discovery;
    discovery.Add(outside, Discovery()).Add(outside, CapabilitiesInquiry());
    // Each inquiry takes the next request id: the four resources get 1 to 4, JSONSchema 5, the
    // subscription 6 and the set 7.
    uint8_t request = 1;
    for (const char* resource : {"ResourceList", "DeviceInfo", "ChannelList", "ProgramList"})
        discovery.Add(outside, Inquiry(SubId2::getPropertyData, request++,
                                       std::string("{\"resource\":\"") + resource + "\"}"));
    discovery.Add(outside, Inquiry(SubId2::getPropertyData, request++,
                                   "{\"resource\":\"JSONSchema\",\"resId\":\"x\"}"));
    discovery.Add(outside, Inquiry(SubId2::subscription, request++,
                                   "{\"command\":\"start\",\"resource\":\"DeviceInfo\"}"));
    discovery.Add(outside,
                  Inquiry(SubId2::setPropertyData, request++, "{\"resource\":\"DeviceInfo\"}", "{}"));
    discovery.Add(outside, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}); // identity request
    // The MUID to invalidate follows the header as four 7-bit bytes, least significant first;
    // shift 0 takes bits 0 to 6.
    std::vector<uint8_t> invalidate(1 + headerSize, Midi::systemExclusive);
    WriteMessageHeader(invalidate.data() + 1, SubId2::invalidateMuid, remoteMuid, broadcastMuid);
    for (const int32_t shift : {0, 7, 14, 21})
        invalidate.push_back(static_cast<uint8_t>(remoteMuid >> shift & 0x7F));
    invalidate.push_back(Midi::endOfExclusive);
    discovery.Add(outside, invalidate);

    Frames clock;
    clock.Add(outside, {0xF2, 0x10, 0x00}).Add(outside, {0xFA});
    // Twenty-four one-byte frames, each followed by three blocks.
    for (int32_t tick = 0; tick < 24; ++tick)
        clock.Add(outside, {0xF8}, 3);
    clock.Add(outside, {0xFC}).Add(outside, {0xFB}).Add(outside, {0xF8}, 3);
    // Eight frames whose second byte carries the piece 0 to 7 in its high four bits and 1 in its
    // low four.
    for (uint8_t piece = 0; piece < 8; ++piece)
        clock.Add(outside, {0xF1, static_cast<uint8_t>(piece << 4 | 1)});
    clock
        .Add(outside, {0xF0, 0x7F, 0x7F, 0x06, 0x02, 0xF7}) // MMC play
        .Add(outside,
             {0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, 0x01, 0x02, 0x03, 0x04, 0x00, 0xF7}) // locate
        .Add(outside, {0xF0, 0x7F, 0x7F, 0x06, 0x01, 0xF7})                                  // MMC stop
        .Add(outside, {0xFF});

    Frames notes;
    // Blocks after a frame default to 1; some frames give 2 or 4 so that more blocks run before
    // the next message.
    notes.Add(FromDevice::keyboard, {0x90, 60, 100}, 2)
        .Add(FromDevice::keyboard, {0x90, 64, 90})
        .Add(FromDevice::keyboard, {0xB0, 64, 127})
        .Add(FromDevice::keyboard, {0xA0, 64, 40})
        .Add(FromDevice::keyboard, {0x80, 60, 0})
        .Add(outside, {0x90, 67, 80}, 2)
        .Add(outside, {0x91, 48, 110})
        .Add(outside, {0xE0, 0x00, 0x50})
        .Add(outside, {0xD0, 0x30})
        .Add(outside, {0xC0, 0x05})
        .Add(FromDevice::peerNote, {1, 72, 100}, 2)
        .Add(FromDevice::peerRaw, {0x90, 74, 90})
        .Add(FromDevice::peerRaw, {0xB0, 1, 64}, 2)
        .Add(FromDevice::peerNote, {1, 72, 0})
        .Add(FromDevice::keyboard, {0xB0, 64, 0}, 4)
        .Add(outside, {0xB0, 123, 0}, 2);
    // The keys are the file names that WriteSeeds saves them under as they stand.
    return {{"engine-midi-ci.bin", discovery.frames},
            {"engine-midi-clock-transport.bin", clock.frames},
            {"engine-midi-notes.bin", notes.frames}};
}

bool WriteSeeds(const SeedFolder& seeds)
{
    ServedRoot& root = ServedRoot::Get();
    // &= keeps going after a failed save, so every seed is still attempted, and any failure makes
    // the result false.
    bool written = true;
    {
        // Scoped so that the relay's thread stops and its sockets close before the seeds that need
        // no server are written.
        Relay relay(root);
        for (const auto& [name, operations] : Sessions(root))
        {
            const std::vector<Passed> session = RunSession(root, relay, operations);
            written &= seeds.Save("service-requests-" + name + ".bin", ServiceSeed(session));
            written &= seeds.Save("client-replies-" + name + ".bin", ClientSeed(session));
        }
    }
    written &= seeds.Save("service-requests-events.bin", EventRequests());
    for (const auto& [name, frames] : MidiSeeds())
        written &= seeds.Save(name, frames);
    return written;
}

} // namespace

int main(int argc, char** argv)
{
    // Aborts when the linked protobuf library does not match the headers this was built with; the
    // exit code is 0 only when every seed was saved.
    GOOGLE_PROTOBUF_VERIFY_VERSION;
    return WriteSeeds(SeedFolder(argc, argv)) ? 0 : 1;
}
