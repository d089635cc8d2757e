// The five calls of the platform's DNS-SD client library, bound at run time so that the program runs
// without it.

#pragma once

#include <cstdint>
#include <string>

namespace Bonjour
{

// The library's own types, as its published client interface declares them.
struct DNSServiceRefOpaque;
using DNSServiceRef = DNSServiceRefOpaque*;
using DNSServiceFlags = uint32_t;
using DNSServiceErrorType = int32_t;

using DNSServiceRegisterReply = void (*)(DNSServiceRef, DNSServiceFlags, DNSServiceErrorType,
                                         const char* name, const char* regtype, const char* domain,
                                         void* context);
using DNSServiceResolveReply = void (*)(DNSServiceRef, DNSServiceFlags, uint32_t interfaceIndex,
                                        DNSServiceErrorType, const char* fullname, const char* hosttarget,
                                        uint16_t port, uint16_t txtLen, const unsigned char* txtRecord,
                                        void* context);

constexpr DNSServiceErrorType kDNSServiceErr_NoError = 0;
constexpr DNSServiceErrorType kDNSServiceErr_ServiceNotRunning = -65563;

/** The run-time binding to the DNS-SD library.

    The library is loaded on first use, by the name the platform gives it, and stays loaded until the
    process ends. When it or one of its entry points is missing, each call answers as the library
    would when its daemon is not running: DNSServiceRefSockFD -1, the others
    kDNSServiceErr_ServiceNotRunning, DNSServiceRefDeallocate nothing.
*/
class DnsSdLibrary
{
public:
    /** The library's name on this platform. */
    static constexpr const char* defaultLibraryName = "libdns_sd.so.1";

    /** Binds the calls to the library at the path from now on (empty: to none), loading it when it
        was not yet. A library bound before stays loaded, as references it made may still be in use.
        For tests; call it while no DNS-SD operation runs.
    */
    static void Use(const std::string& path);

    /** True when every entry point was found. */
    static bool IsAvailable();

    static int DNSServiceRefSockFD(DNSServiceRef sdRef);
    static DNSServiceErrorType DNSServiceProcessResult(DNSServiceRef sdRef);
    static void DNSServiceRefDeallocate(DNSServiceRef sdRef);
    static DNSServiceErrorType DNSServiceRegister(DNSServiceRef* sdRef, DNSServiceFlags flags,
                                                  uint32_t interfaceIndex, const char* name,
                                                  const char* regtype, const char* domain, const char* host,
                                                  uint16_t port, uint16_t txtLen, const void* txtRecord,
                                                  DNSServiceRegisterReply callBack, void* context);
    static DNSServiceErrorType DNSServiceResolve(DNSServiceRef* sdRef, DNSServiceFlags flags,
                                                 uint32_t interfaceIndex, const char* name,
                                                 const char* regtype, const char* domain,
                                                 DNSServiceResolveReply callBack, void* context);
};

} // namespace Bonjour
