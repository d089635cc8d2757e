/*
 * Implements publishing, resolving and stopping of a DNS-SD service record on top of
 * ProcessResultHandler. Publish and Resolve each create a handler subclass that points back to the
 * service, start the library operation with that handler as the reply context, register it with
 * the "Bonjour" thread and keep one counted reference to it. Replies run on that thread: they read
 * the back pointer, store the resolved host, port and TXT data, and report to the delegate. Stop
 * clears the back pointers under the reply lock, which waits out any running reply, and then
 * releases the handlers so the thread can delete them.
 */
#include "API/Bonjour/Service.h"

#include <Poco/Exception.h>

#include <arpa/inet.h>

#include <cstdio>

namespace Bonjour
{
namespace
{
// Shared by every service without a delegate of its own. Its callbacks do nothing, so replies call
// the delegate without a null check.
Service::Delegate defaultDelegate;
} // namespace

//==============================================================================
class Service::Publisher : public ProcessResultHandler
{
public:
    explicit Publisher(Service& owner)
        : service(&owner)
    {
    }

    ~Publisher() override
    {
        // A registration that the library refused never set the reference.
        if (reference != nullptr)
            DnsSdLibrary::DNSServiceRefDeallocate(reference);
    }

    DNSServiceRef* GetReferenceSlot() { return &reference; }

    // Static so that it can be passed to the library as a C callback. The handler comes back as
    // the context pointer that Publish gave DNSServiceRegister.
    static void Reply(DNSServiceRef, DNSServiceFlags, DNSServiceErrorType errorCode, const char* name,
                      const char* type, const char* domain, void* context)
    {
        auto* publisher = static_cast<Publisher*>(context);
        Service* owner = publisher->service;
        // Stop clears this pointer under the reply lock, and this reply runs under that same lock,
        // so a stopped service never hears from it.
        if (owner == nullptr)
            return;
        // Null strings from the library become empty strings before they reach the delegate.
        const std::string nameText = name != nullptr ? name : "";
        const std::string typeText = type != nullptr ? type : "";
        const std::string domainText = domain != nullptr ? domain : "";
        // Any nonzero code, not only kDNSServiceErr_ServiceNotRunning, goes to DidNotPublish.
        if (errorCode != kDNSServiceErr_NoError)
            owner->delegate->DidNotPublish(*owner, errorCode, nameText, typeText, domainText);
        else
            owner->delegate->DidPublish(*owner, errorCode, nameText, typeText, domainText);
    }

    Service* service; // cleared under the reply lock when the service stops
};

class Service::Resolver : public ProcessResultHandler
{
public:
    explicit Resolver(Service& owner)
        : service(&owner)
    {
    }

    ~Resolver() override { DnsSdLibrary::DNSServiceRefDeallocate(reference); }

    DNSServiceRef* GetReferenceSlot() { return &reference; }

    // The flags, interface index and full name are not used. Only host, port and TXT data are
    // kept.
    static void Reply(DNSServiceRef, DNSServiceFlags, uint32_t, DNSServiceErrorType errorCode, const char*,
                      const char* hostTarget, uint16_t networkPort, uint16_t txtLength,
                      const unsigned char* txt, void* context)
    {
        auto* resolver = static_cast<Resolver*>(context);
        Service* owner = resolver->service;
        if (owner == nullptr)
            return;
        if (errorCode != kDNSServiceErr_NoError)
        {
            owner->delegate->DidNotResolve(*owner);
            std::printf("DNSServiceResolve Error #%d\n", static_cast<int>(errorCode));
            return;
        }
        owner->host = hostTarget != nullptr ? hostTarget : "";
        // The library gives the port in network byte order. For example, the bytes 0x1F 0x90
        // become 8080.
        owner->port = ntohs(networkPort);
        // A null TXT pointer makes an empty range, so txtData ends empty instead of reading
        // txtLength bytes.
        owner->txtData.assign(txt, txt != nullptr ? txt + txtLength : txt);
        // Set before the event, under the reply lock that this reply holds. ResolveWithTimeout
        // takes that lock after waking, so it reads true only once this reply has finished.
        owner->resolved = true;
        try
        {
            owner->resolveEvent.set();
        }
        catch (const Poco::SystemException&)
        {
            // A failure to set the event comes out as a Poco::SystemException with this message.
            throw Poco::SystemException("cannot signal event");
        }
        // The delegate hears of the resolution only after the fields are stored and any waiter has
        // been woken.
        owner->delegate->DidResolve(*owner);
    }

    Service* service; // cleared under the reply lock when the service stops
};

//==============================================================================
Service::Service(const std::string& serviceDomain, const std::string& serviceType,
                 const std::string& serviceName, uint16_t servicePort)
    : domain(serviceDomain)
    , name(serviceName)
    , type(serviceType)
    , delegate(&defaultDelegate)
    , port(servicePort)
{
}

// Port 0 stands until a resolution stores the real port.
Service::Service(const std::string& serviceDomain, const std::string& serviceType,
                 const std::string& serviceName)
    : Service(serviceDomain, serviceType, serviceName, 0)
{
}

Service::~Service()
{
    Stop();
}

void Service::SetDelegate(Delegate* newDelegate)
{
    // Null selects the do-nothing default, so delegate is never null.
    delegate = newDelegate != nullptr ? newDelegate : &defaultDelegate;
}

void Service::Publish(DNSServiceFlags flags)
{
    // Only one registration at a time. A refused registration also counts as outstanding until
    // Stop.
    if (publisher != nullptr)
        return;

    // Made before the call because the library writes the DNSServiceRef into its slot and passes
    // it back as the reply context.
    auto* newPublisher = new Publisher(*this);
    delegate->WillPublish(*this);
    // An empty TXT vector is passed as a null pointer with length 0.
    const auto txtLength = static_cast<uint16_t>(txtData.size());
    const DNSServiceErrorType error = DnsSdLibrary::DNSServiceRegister(
        newPublisher->GetReferenceSlot(), flags, 0, name.c_str(), type.c_str(), domain.c_str(), host.c_str(),
        htons(port), txtLength, txtLength != 0 ? txtData.data() : nullptr, &Publisher::Reply, newPublisher);
    if (error == kDNSServiceErr_NoError)
        newPublisher->Register();
    else
    {
        // Refused at once: no reply will come, and the reference was never set.
        if (error == kDNSServiceErr_ServiceNotRunning)
            std::fputs("mDNS service is not available.\n", stderr);
        delegate->DidNotPublish(*this, error, name, type, domain);
    }
    // Retained in both cases, raising the count from 0 to 1. Stop's single Release then hands it
    // to the thread for deletion, whether or not the library accepted it.
    newPublisher->Retain();
    publisher = newPublisher;
}

void Service::Resolve()
{
    if (resolver != nullptr)
        return;

    // Cleared before the new lookup, so IsResolved reports only this resolution.
    resolved = false;
    auto* newResolver = new Resolver(*this);
    DnsSdLibrary::DNSServiceResolve(newResolver->GetReferenceSlot(), 0, 0, name.c_str(), type.c_str(),
                                    domain.c_str(), &Resolver::Reply, newResolver);
    // The handler becomes the outstanding resolution whatever Register answers. The answer of
    // DNSServiceResolve is not examined.
    newResolver->Register();
    newResolver->Retain();
    resolver = newResolver;
}

bool Service::ResolveWithTimeout(long milliseconds)
{
    {
        // The reply sets it on the "Bonjour" thread, under the reply lock.
        auto replies = ProcessResultHandler::LockReplies();
        if (resolved)
            return true;
    }
    Resolve();
    // The answer is read from resolved, not from the wait's result. If a resolution was already
    // outstanding, Resolve does nothing and this only waits on the event.
    resolveEvent.tryWait(milliseconds);
    // Taken again so that a reply still running finishes before resolved is read.
    auto replies = ProcessResultHandler::LockReplies();
    return resolved;
}

void Service::Stop()
{
    // With nothing outstanding, the delegate does not hear DidStop.
    if (publisher == nullptr && resolver == nullptr)
        return;

    Publisher* oldPublisher = publisher;
    Resolver* oldResolver = resolver;
    {
        // Taking the lock waits for any running reply. Once the pointers are cleared, no later
        // reply touches this service. Because the lock is recursive, Stop called from within a
        // reply does not deadlock.
        auto replies = ProcessResultHandler::LockReplies();
        if (oldPublisher != nullptr)
            oldPublisher->service = nullptr;
        if (oldResolver != nullptr)
            oldResolver->service = nullptr;
    }
    publisher = nullptr;
    resolver = nullptr;
    // The last release hands the handler to the "Bonjour" thread. Its destructor deallocates the
    // library reference.
    if (oldPublisher != nullptr)
        oldPublisher->Release();
    if (oldResolver != nullptr)
        oldResolver->Release();
    // Told after both handlers are released.
    delegate->DidStop(*this);
}

} // namespace Bonjour
