// The five DNS-SD client calls over a socket pair per reference: a posted reply writes one byte, which
// makes the reference's socket readable, and DNSServiceProcessResult reads it and runs the reply.

#include "FakeDnsSd.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// Declared to match the C signatures this file defines under extern "C"; each caller's callback is
// called through one of these reply types.
struct DNSServiceRefOpaque;
using DNSServiceRef = DNSServiceRefOpaque*;
using DNSServiceFlags = uint32_t;
using DNSServiceErrorType = int32_t;
using DNSServiceRegisterReply = void (*)(DNSServiceRef, DNSServiceFlags, DNSServiceErrorType, const char*,
                                         const char*, const char*, void*);
using DNSServiceResolveReply = void (*)(DNSServiceRef, DNSServiceFlags, uint32_t, DNSServiceErrorType,
                                        const char*, const char*, uint16_t, uint16_t, const unsigned char*,
                                        void*);

// The state behind one reference handed out: its operation's index, its socket pair, the caller's
// callback and context, and the replies waiting to be delivered.
struct DNSServiceRefOpaque
{
    // Position of this reference in references and of its operation in operations; both vectors
    // grow together.
    int index = 0;
    // sockets[0] is the end a caller watches and reads; Post writes one byte to sockets[1] per
    // queued reply.
    int sockets[2] = {-1, -1};
    DNSServiceRegisterReply registerReply = nullptr;
    // The call that made the reference sets only one of the two callbacks.
    DNSServiceResolveReply resolveReply = nullptr;
    void* context = nullptr;
    // Replies in posting order; each one pairs with one byte waiting on the socket.
    std::deque<std::function<void()>> replies;
};

namespace
{
// Returned for an unknown or deallocated reference, and when processing finds no byte or no queued
// reply.
constexpr DNSServiceErrorType badReference = -65541;

// Nothing here is ever freed: a late call with a reference is still recognised, and the "Bonjour"
// thread may still call in while the process ends.
auto& mutex = *new std::mutex;
// Notified on each deallocation so that waitDeallocated wakes and checks again.
auto& deallocatedChanged = *new std::condition_variable;
// Entries are never removed, so a pointer once handed out stays valid to compare and to call back
// with.
auto& references = *new std::vector<std::unique_ptr<DNSServiceRefOpaque>>;
// One entry per reference ever made, kept after deallocation with its deallocated flag set.
auto& operations = *new std::vector<FakeDnsSd::Operation>;
// Deallocations of references that are not live; reset zeroes it.
int unknownDeallocations = 0;
// While nonzero, DNSServiceRegister fails with this code.
int32_t registrationError = 0;

// The caller must hold mutex. Matches by address and treats a deallocated reference like a null or
// never-issued one, answering null.
DNSServiceRef Find(DNSServiceRef reference)
{
    for (const auto& known : references)
        if (known.get() == reference && !operations[static_cast<size_t>(known->index)].deallocated)
            return known.get();
    return nullptr;
}

// The caller must hold mutex. Appends the reference and its operation at the same position, which
// is what ties the index to both.
DNSServiceRef Make(FakeDnsSd::Operation operation)
{
    auto* reference = references.emplace_back(std::make_unique<DNSServiceRefOpaque>()).get();
    reference->index = static_cast<int>(operations.size());
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, reference->sockets);
    operations.push_back(std::move(operation));
    return reference;
}

// Takes mutex itself, so callers must not hold it; at throws for an index never made. Nothing is
// posted to a deallocated operation, whose sockets are closed.
void Post(int index, std::function<void(DNSServiceRef)> reply)
{
    std::lock_guard lock(mutex);
    auto* reference = references.at(static_cast<size_t>(index)).get();
    if (operations[static_cast<size_t>(index)].deallocated)
        return;
    // Wrapped so that DNSServiceProcessResult can run the reply without knowing which callback it
    // holds.
    reference->replies.push_back([reference, reply] { reply(reference); });
    // The byte's value does not matter: writing it makes sockets[0] readable, which is what a
    // caller watching the socket waits for.
    const char byte = 1;
    (void)!::write(reference->sockets[1], &byte, 1);
}

// Positional, so the lambdas must stay in the order of the Controls members.
const FakeDnsSd::Controls controls{
    []
    {
        std::lock_guard lock(mutex);
        // Operations and references stay, so indices from earlier tests remain valid.
        unknownDeallocations = 0;
        registrationError = 0;
    },
    [](int32_t errorCode)
    {
        std::lock_guard lock(mutex);
        registrationError = errorCode;
    },
    []
    {
        std::lock_guard lock(mutex);
        return static_cast<int>(operations.size());
    },
    [](int index)
    {
        std::lock_guard lock(mutex);
        // A copy, taken under the lock.
        return operations.at(static_cast<size_t>(index));
    },
    []
    {
        std::lock_guard lock(mutex);
        return unknownDeallocations;
    },
    [](int index, int32_t errorCode, const char* name)
    {
        // Copied now, since the caller's string need not outlive the call, while the reply runs
        // later.
        std::string replyName = name;
        Post(index,
             [errorCode, replyName](DNSServiceRef reference)
             {
                 // Type and domain are copied out under the lock, and the callback then runs
                 // without it, so it can call back into these functions.
                 std::string type, domain;
                 {
                     std::lock_guard lock(mutex);
                     type = operations[static_cast<size_t>(reference->index)].type;
                     domain = operations[static_cast<size_t>(reference->index)].domain;
                 }
                 // Flags are always 0; the callback gets the posted name with the type and domain
                 // the registration was made with.
                 reference->registerReply(reference, 0, errorCode, replyName.c_str(), type.c_str(),
                                          domain.c_str(), reference->context);
             });
    },
    [](int index, int32_t errorCode, const char* hostTarget, uint16_t networkPort, const uint8_t* txt,
       uint16_t txtLength)
    {
        // Host and TXT bytes are copied for the same reason; the reply gets a fixed full name and
        // interface index 0.
        std::string host = hostTarget;
        std::vector<uint8_t> bytes(txt, txt + txtLength);
        Post(index,
             [=](DNSServiceRef reference)
             {
                 reference->resolveReply(reference, 0, 0, errorCode, "full.name.", host.c_str(), networkPort,
                                         static_cast<uint16_t>(bytes.size()), bytes.data(),
                                         reference->context);
             });
    },
    [](int index, int milliseconds)
    {
        // True once the operation is deallocated, false if the time runs out first.
        std::unique_lock lock(mutex);
        return deallocatedChanged.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                           [index]
                                           { return operations.at(static_cast<size_t>(index)).deallocated; });
    },
};
} // namespace

extern "C"
{

    // A test looks this up by name in the loaded library to reach the controls.
    const FakeDnsSd::Controls* FakeDnsSdControls()
    {
        return &controls;
    }

    // -1 for an unknown or deallocated reference.
    int DNSServiceRefSockFD(DNSServiceRef sdRef)
    {
        std::lock_guard lock(mutex);
        auto* reference = Find(sdRef);
        return reference != nullptr ? reference->sockets[0] : -1;
    }

    // Takes one byte and the front reply under the lock, then runs the reply after releasing it,
    // so its callback may call other functions here, even DNSServiceRefDeallocate on its own
    // reference, which stays allocated.
    DNSServiceErrorType DNSServiceProcessResult(DNSServiceRef sdRef)
    {
        std::function<void()> reply;
        {
            std::lock_guard lock(mutex);
            auto* reference = Find(sdRef);
            if (reference == nullptr)
                return badReference;
            char byte = 0;
            // A byte with no queued reply also counts as a bad reference.
            if (::read(reference->sockets[0], &byte, 1) != 1 || reference->replies.empty())
                return badReference;
            reply = std::move(reference->replies.front());
            reference->replies.pop_front();
        }
        reply();
        return 0;
    }

    // Closes both sockets, drops queued replies, then marks the operation deallocated so Find no
    // longer knows the reference; a second call with it therefore counts as unknown.
    void DNSServiceRefDeallocate(DNSServiceRef sdRef)
    {
        std::lock_guard lock(mutex);
        auto* reference = Find(sdRef);
        if (reference == nullptr)
        {
            ++unknownDeallocations;
            return;
        }
        ::close(reference->sockets[0]);
        ::close(reference->sockets[1]);
        reference->replies.clear();
        operations[static_cast<size_t>(reference->index)].deallocated = true;
        deallocatedChanged.notify_all();
    }

    // Under the lock, returns registrationError before making anything, leaving *sdRef as it was;
    // otherwise records each argument in an Operation and hands out a new reference. name, regtype
    // and domain are copied into std::string, so they must not be null; a null host becomes empty.
    DNSServiceErrorType DNSServiceRegister(DNSServiceRef* sdRef, DNSServiceFlags flags,
                                           uint32_t interfaceIndex, const char* name, const char* regtype,
                                           const char* domain, const char* host, uint16_t port,
                                           uint16_t txtLen, const void* txtRecord,
                                           DNSServiceRegisterReply callBack, void* context)
    {
        std::lock_guard lock(mutex);
        if (registrationError != 0)
            return registrationError;
        FakeDnsSd::Operation operation;
        operation.isRegistration = true;
        operation.flags = flags;
        operation.interfaceIndex = interfaceIndex;
        operation.name = name;
        operation.type = regtype;
        operation.domain = domain;
        operation.host = host != nullptr ? host : "";
        operation.networkPort = port;
        const auto* txt = static_cast<const uint8_t*>(txtRecord);
        // A null TXT record gives an empty byte list whatever txtLen says.
        operation.txt.assign(txt, txt != nullptr ? txt + txtLen : txt);
        auto* reference = Make(std::move(operation));
        reference->registerReply = callBack;
        reference->context = context;
        *sdRef = reference;
        return 0;
    }

    // Like DNSServiceRegister but never fails; host, port and TXT stay empty and isRegistration
    // stays false.
    DNSServiceErrorType DNSServiceResolve(DNSServiceRef* sdRef, DNSServiceFlags flags,
                                          uint32_t interfaceIndex, const char* name, const char* regtype,
                                          const char* domain, DNSServiceResolveReply callBack, void* context)
    {
        std::lock_guard lock(mutex);
        FakeDnsSd::Operation operation;
        operation.flags = flags;
        operation.interfaceIndex = interfaceIndex;
        operation.name = name;
        operation.type = regtype;
        operation.domain = domain;
        auto* reference = Make(std::move(operation));
        reference->resolveReply = callBack;
        reference->context = context;
        *sdRef = reference;
        return 0;
    }

} // extern "C"
