/*
 * Drives the engine root's real services with requests decoded from the input and checks how they
 * are answered and what they write. ServiceRequests turns each input record into a service, a
 * method and a payload, using the order of ServiceNames and the generated descriptor pool. It
 * sends each one through a Peer, which runs the root's blocks on the calling thread until the
 * answer's frames carry that request's event id. A snapshot of the scratch folder, without the
 * served storage, is taken before the first request and compared after a closing Ping.
 * SpellServiceRequest writes the same format, so both depend on the order of ServiceNames.
 */
#include "ServiceRequests.h"

#include "OutsideInputParsers.h"
#include "RpcFrames.h"
#include "ScratchStorage.h"
#include "ServedRoot.h"

#include "API/ZmqContext.h"

#include <zmqrpc/proto/zmqrpc.pb.h>

#include <google/protobuf/descriptor.h>
#include <zmq.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <utility>

namespace HostileInputs
{
namespace
{
using namespace Corvane;
namespace fs = std::filesystem;

// Only against a hang: every request is answered long before.
constexpr auto answerGuard = std::chrono::seconds(60);

// Joined to a short name to make the full protobuf name, e.g. "ClientService" is looked up as
// "ZelmProtocolMessage.ClientService".
constexpr const char* servicePackage = "ZelmProtocolMessage.";

const google::protobuf::ServiceDescriptor* FindService(const std::string& name)
{
    // The generated pool holds only the services compiled into this binary; a name it does not
    // know gives null.
    return google::protobuf::DescriptorPool::generated_pool()->FindServiceByName(servicePackage + name);
}

/** The scratch folder outside the served storage, file by file: size and time of the last write. */
std::map<fs::path, std::pair<uintmax_t, fs::file_time_type>> SnapshotOutsideStorage()
{
    // Keyed by full path, so comparing two snapshots with == compares every path, size and write
    // time.
    std::map<fs::path, std::pair<uintmax_t, fs::file_time_type>> files;
    const fs::path storage = ScratchStorageRoot();
    std::error_code error;
    // An error opening or advancing the iterator ends the loop, keeping what was recorded up to
    // then.
    fs::recursive_directory_iterator entry(ScratchFolder().getFullPathName().toStdString(), error);
    for (; !error && entry != fs::recursive_directory_iterator(); entry.increment(error))
    {
        // The served storage may be written, so it is skipped: disable_recursion_pending stops the
        // walk from entering it, and continue leaves the folder itself out of the map.
        if (entry->path() == storage)
        {
            entry.disable_recursion_pending();
            continue;
        }
        std::error_code ignored;
        // Folders and other non-regular entries record size 0, so only their write time is
        // compared; the error_code overloads keep a file that vanishes during the walk from
        // throwing.
        const uintmax_t size = entry->is_regular_file(ignored) ? entry->file_size(ignored) : 0;
        files[entry->path()] = {size, entry->last_write_time(ignored)};
    }
    return files;
}

/** A peer on the server's socket that sends one request at a time, with event ids of its own. */
class Peer
{
public:
    explicit Peer(ServedRoot& served)
        : root(served)
        , socket(*API::ZmqContext::GetInstance(), zmq::socket_type::dealer)
    {
        // Linger 0 makes closing the socket drop anything unsent instead of waiting for it.
        socket.set(zmq::sockopt::linger, 0);
        zmqrpc::retry_interrupted([&] { socket.connect(served.GetRequestEndpoint()); });
    }

    /** Sends the request and waits for its answer, running the root's blocks meanwhile; aborts
        unless the next answer is the request's.
    */
    void Call(const std::string& service, const std::string& method, std::string_view payload)
    {
        zmqrpc::rpc_request_header header;
        header.set_service(service);
        header.set_method(method);
        // Ids start at 1 for each Peer and count up; with one request outstanding at a time, this
        // id tells its answer apart from any earlier one.
        const uint64_t eventId = ++lastEventId;
        // The leading empty frame is the envelope delimiter that sits between a router's routing
        // id and the message, so the answer comes back in the same four-frame shape.
        zmqrpc::send_empty(socket, ZMQ_SNDMORE);
        zmqrpc::send_uint64(socket, eventId, ZMQ_SNDMORE);
        zmqrpc::send_string(socket, header.SerializeAsString(), ZMQ_SNDMORE);
        zmqrpc::send_string(socket, std::string(payload), 0);

        const auto deadline = std::chrono::steady_clock::now() + answerGuard;
        zmq::pollitem_t item{socket.handle(), 0, ZMQ_POLLIN, 0};
        // Polls without waiting so one block runs between checks: the server's work may need
        // blocks, which run only on this thread, so waiting on the socket alone could hang.
        while (Poll(&item, 1, std::chrono::milliseconds(0)) == 0)
        {
            Require(std::chrono::steady_clock::now() < deadline, "each request is answered");
            root.RunBlocks(1);
        }
        // Empty, event id, header, payload.
        const zmqrpc::frame_list answer = ReceiveFrames(socket);
        uint64_t answered = 0;
        // Fails on an extra or missing frame, a non-empty first frame, an id that does not parse,
        // or another request's id, e.g. a second answer to request 3 arriving while request 4
        // waits.
        Require(answer.size() == 4 && answer[0].size() == 0 &&
                    zmqrpc::uint64_from_frame(answer[1], answered) && answered == eventId,
                "each request is answered once, with its header and its payload");
    }

private:
    ServedRoot& root;
    zmq::socket_t socket;
    uint64_t lastEventId = 0;
};
} // namespace

const std::vector<std::string>& ServiceNames()
{
    // The input counts services in this order: byte 0 is ClientService and byte 6 UndoService.
    // Reordering the list changes what every stored seed means.
    static const std::vector<std::string> names{
        "ClientService",
        "EventService",
        "FileSystemService",
        "ObjectService",
        "ParameterDescriptorService",
        "SoundLibraryService",
        "UndoService",
    };
    return names;
}

std::string SpellServiceRequest(const std::string& service, const std::string& method,
                                const std::string& payload)
{
    const auto& names = ServiceNames();
    const auto named = std::find(names.begin(), names.end(), service);
    const google::protobuf::ServiceDescriptor* descriptor = FindService(service);
    const google::protobuf::MethodDescriptor* found =
        descriptor != nullptr ? descriptor->FindMethodByName(method) : nullptr;
    // Empty when the service is not in the list, the method is not in its descriptor, or the
    // payload needs more than two length bytes (over 65535).
    if (named == names.end() || found == nullptr || payload.size() > 0xFFFF)
        return {};
    std::string spelled;
    // Example: "EventService" (place 1), a method at index 2 and a 300-byte payload give the bytes
    // 1, 2, 0x2C, 0x01, then the payload.
    spelled.push_back(static_cast<char>(named - names.begin()));
    spelled.push_back(static_cast<char>(found->index()));
    spelled.push_back(static_cast<char>(payload.size() & 0xFF));
    spelled.push_back(static_cast<char>(payload.size() >> 8));
    return spelled + payload;
}

void ServiceRequests(std::string_view input)
{
    ServedRoot& root = ServedRoot::Get();
    // Taken before the peer connects or sends, so any file that a request creates or changes
    // outside the storage shows up in the comparison.
    const auto before = SnapshotOutsideStorage();
    Peer peer(root);
    // A single trailing byte cannot name a method and is left unsent.
    while (input.size() >= 2)
    {
        const auto& names = ServiceNames();
        // Taken modulo the seven names, e.g. byte 9 picks place 2, FileSystemService.
        const std::string& service = names[static_cast<uint8_t>(input[0]) % names.size()];
        const google::protobuf::ServiceDescriptor* descriptor = FindService(service);
        Require(descriptor != nullptr && descriptor->method_count() > 0, "the server's services are known");
        // Taken modulo the method count, so every byte names a method that exists.
        const auto* method = descriptor->method(static_cast<uint8_t>(input[1]) % descriptor->method_count());
        input.remove_prefix(2);
        // Reads zero, one or two length bytes, whatever remains; when only one byte is left, it
        // alone is the length.
        size_t length = 0;
        for (size_t i = 0; i < 2 && !input.empty(); ++i)
        {
            length |= static_cast<size_t>(static_cast<uint8_t>(input[0])) << (8 * i);
            input.remove_prefix(1);
        }
        // substr clamps to what is left, e.g. a length of 10 with 4 bytes remaining sends those 4.
        const std::string_view payload = input.substr(0, length);
        input.remove_prefix(payload.size());
        peer.Call(service, method->name(), payload);
    }
    // Because Call aborts unless the next answer is its own, any late extra answer to an earlier
    // request fails here.
    peer.Call("ClientService", "Ping", {});
    Require(SnapshotOutsideStorage() == before, "nothing is written outside the served storage");
}

} // namespace HostileInputs
