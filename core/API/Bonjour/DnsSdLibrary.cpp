/*
 * Loads the DNS-SD functions at run time with dlopen and dlsym, and forwards each wrapper call
 * through a table of function pointers. The first call binds a table from the default library
 * name, and Use binds a new table from a given path; the atomic pointer then switches to it. A
 * missing library, an empty path or a missing symbol leaves that entry null, so the wrapper
 * returns kDNSServiceErr_ServiceNotRunning, -1 or nothing instead of calling it.
 */
#include "API/Bonjour/DnsSdLibrary.h"

#include <dlfcn.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace Bonjour
{
namespace
{
// One pointer per function used, each null when the library or that symbol was not found.
struct EntryPoints
{
    int (*refSockFD)(DNSServiceRef) = nullptr;
    DNSServiceErrorType (*processResult)(DNSServiceRef) = nullptr;
    void (*refDeallocate)(DNSServiceRef) = nullptr;
    DNSServiceErrorType (*registerService)(DNSServiceRef*, DNSServiceFlags, uint32_t, const char*,
                                           const char*, const char*, const char*, uint16_t, uint16_t,
                                           const void*, DNSServiceRegisterReply, void*) = nullptr;
    DNSServiceErrorType (*resolve)(DNSServiceRef*, DNSServiceFlags, uint32_t, const char*, const char*,
                                   const char*, DNSServiceResolveReply, void*) = nullptr;
};

// A bound table is never freed and its library never unloaded: the "Bonjour" thread may still be
// calling through the previous one when a test binds another, or when the process ends.
std::atomic<const EntryPoints*> bound{nullptr};
std::mutex bindMutex;
// Heap-allocated and never destroyed, so the tables it owns also outlive static destruction at
// process exit.
auto& tables = *new std::vector<std::unique_ptr<EntryPoints>>; // under bindMutex

// Gives null without calling dlsym when the library did not load, so a failed load yields an
// all-null table.
template <typename Function> void Find(void* library, const char* symbol, Function& function)
{
    function = library != nullptr ? reinterpret_cast<Function>(dlsym(library, symbol)) : nullptr;
}

// Callers must hold bindMutex, since this appends to tables. RTLD_NOW resolves the library's
// symbols at load time, so unresolved dependencies make dlopen fail here rather than on a later
// call.
const EntryPoints* Bind(const std::string& path)
{
    auto* entryPoints = tables.emplace_back(std::make_unique<EntryPoints>()).get();
    void* library = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    Find(library, "DNSServiceRefSockFD", entryPoints->refSockFD);
    Find(library, "DNSServiceProcessResult", entryPoints->processResult);
    Find(library, "DNSServiceRefDeallocate", entryPoints->refDeallocate);
    Find(library, "DNSServiceRegister", entryPoints->registerService);
    Find(library, "DNSServiceResolve", entryPoints->resolve);
    return entryPoints;
}

// The lock-free load serves every call after the first binding; under the lock, bound is checked
// again so that two threads racing on first use bind only one table.
const EntryPoints& Get()
{
    if (const auto* entryPoints = bound.load())
        return *entryPoints;
    std::lock_guard lock(bindMutex);
    if (bound.load() == nullptr)
        bound.store(Bind(DnsSdLibrary::defaultLibraryName));
    return *bound.load();
}
} // namespace

// Replaces any earlier binding; calls already running keep the table they loaded, and later calls
// use the new one.
void DnsSdLibrary::Use(const std::string& path)
{
    std::lock_guard lock(bindMutex);
    bound.store(Bind(path));
}

// Binds on first use; true only when all five symbols were found, so a library missing any one is
// reported unavailable.
bool DnsSdLibrary::IsAvailable()
{
    const auto& entryPoints = Get();
    return entryPoints.refSockFD != nullptr && entryPoints.processResult != nullptr &&
           entryPoints.refDeallocate != nullptr && entryPoints.registerService != nullptr &&
           entryPoints.resolve != nullptr;
}

int DnsSdLibrary::DNSServiceRefSockFD(DNSServiceRef sdRef)
{
    const auto& entryPoints = Get();
    // -1 stands for no socket when the function is missing.
    return entryPoints.refSockFD != nullptr ? entryPoints.refSockFD(sdRef) : -1;
}

DNSServiceErrorType DnsSdLibrary::DNSServiceProcessResult(DNSServiceRef sdRef)
{
    const auto& entryPoints = Get();
    return entryPoints.processResult != nullptr ? entryPoints.processResult(sdRef)
                                                : kDNSServiceErr_ServiceNotRunning;
}

void DnsSdLibrary::DNSServiceRefDeallocate(DNSServiceRef sdRef)
{
    const auto& entryPoints = Get();
    if (entryPoints.refDeallocate != nullptr)
        entryPoints.refDeallocate(sdRef);
}

DNSServiceErrorType DnsSdLibrary::DNSServiceRegister(DNSServiceRef* sdRef, DNSServiceFlags flags,
                                                     uint32_t interfaceIndex, const char* name,
                                                     const char* regtype, const char* domain,
                                                     const char* host, uint16_t port, uint16_t txtLen,
                                                     const void* txtRecord, DNSServiceRegisterReply callBack,
                                                     void* context)
{
    const auto& entryPoints = Get();
    // Without the symbol, sdRef is left untouched and no callback will ever run.
    if (entryPoints.registerService == nullptr)
        return kDNSServiceErr_ServiceNotRunning;
    return entryPoints.registerService(sdRef, flags, interfaceIndex, name, regtype, domain, host, port,
                                       txtLen, txtRecord, callBack, context);
}

DNSServiceErrorType DnsSdLibrary::DNSServiceResolve(DNSServiceRef* sdRef, DNSServiceFlags flags,
                                                    uint32_t interfaceIndex, const char* name,
                                                    const char* regtype, const char* domain,
                                                    DNSServiceResolveReply callBack, void* context)
{
    const auto& entryPoints = Get();
    if (entryPoints.resolve == nullptr)
        return kDNSServiceErr_ServiceNotRunning;
    return entryPoints.resolve(sdRef, flags, interfaceIndex, name, regtype, domain, callBack, context);
}

} // namespace Bonjour
