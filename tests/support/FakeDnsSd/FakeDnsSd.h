#pragma once

// The fake DNS-SD library's own controls, which a test looks up in the loaded library by name: the
// library's state is shared with the binding that loaded it.

#include <cstdint>
#include <string>
#include <vector>

namespace FakeDnsSd
{

/** What one DNSServiceRegister or DNSServiceResolve was called with. */
struct Operation
{
    bool isRegistration = false;
    uint32_t flags = 0;
    uint32_t interfaceIndex = 0;
    std::string name;
    std::string type;
    std::string domain;
    std::string host;
    uint16_t networkPort = 0;
    std::vector<uint8_t> txt;
    bool deallocated = false;
};

struct Controls
{
    /** Zeroes the counters and lets registrations succeed again. Operations stay (and keep their
        indices), as the "Bonjour" thread may still hold references of an earlier test.
    */
    void (*reset)();

    /** Every following DNSServiceRegister returns the code and sets no reference (0: succeeds). */
    void (*failRegistrations)(int32_t errorCode);

    int (*numOperations)();
    Operation (*operation)(int index);

    /** DNSServiceRefDeallocate calls with a reference the library never gave out (or none). */
    int (*numUnknownDeallocations)();

    /** Queues a reply on the operation's socket; DNSServiceProcessResult delivers it. */
    void (*postRegisterReply)(int index, int32_t errorCode, const char* name);
    void (*postResolveReply)(int index, int32_t errorCode, const char* hostTarget, uint16_t networkPort,
                             const uint8_t* txt, uint16_t txtLength);

    /** Waits up to the time for the operation's reference to be deallocated. */
    bool (*waitDeallocated)(int index, int milliseconds);
};

} // namespace FakeDnsSd

extern "C" const FakeDnsSd::Controls* FakeDnsSdControls();
