// One DNS-SD service record that can be published, resolved and stopped.

#pragma once

#include "API/Bonjour/ProcessResultHandler.h"

#include <Poco/Event.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Bonjour
{

/** One DNS-SD service record (domain, type, instance name, host, port, TXT data).

    Publish registers it with the DNS-SD library, Resolve looks up its host, port and TXT data, Stop
    withdraws both; the library's answers reach the delegate on the "Bonjour" thread. Publish, Resolve,
    Stop and the destructor run on the owner's thread. Without the library a publication says so on
    the standard error stream and nothing is advertised.
*/
class Service
{
public:
    /** What a service tells its owner; every callback does nothing by default. */
    class Delegate
    {
    public:
        virtual ~Delegate() = default;
        virtual void WillPublish(Service&) {}
        virtual void DidNotPublish(Service&, DNSServiceErrorType, const std::string& /*name*/,
                                   const std::string& /*type*/, const std::string& /*domain*/)
        {
        }
        virtual void DidPublish(Service&, DNSServiceErrorType, const std::string& /*name*/,
                                const std::string& /*type*/, const std::string& /*domain*/)
        {
        }
        virtual void DidNotResolve(Service&) {}
        virtual void DidResolve(Service&) {}
        virtual void DidStop(Service&) {}
    };

    class Publisher;
    class Resolver;

    /** A record to publish; nothing is started. */
    Service(const std::string& domain, const std::string& type, const std::string& name, uint16_t port);

    /** A record only to be resolved: port 0 and unresolved until a resolution sets them. */
    Service(const std::string& domain, const std::string& type, const std::string& name);

    /** Stops. */
    ~Service();

    /** Null selects the shared default delegate, which does nothing. */
    void SetDelegate(Delegate* delegate);

    /** Registers the record unless a registration is outstanding. A registration that the library
        refuses at once is told to the delegate (DidNotPublish) and stays the outstanding one until
        Stop.
    */
    void Publish(DNSServiceFlags flags);

    /** Starts resolving the record's host, port and TXT data unless a resolution is outstanding. */
    void Resolve();

    /** True when resolved, at once when it already was; otherwise resolves and waits up to the time. */
    bool ResolveWithTimeout(long milliseconds);

    /** Withdraws the registration and abandons the resolution; then tells the delegate DidStop.
        Nothing when neither is outstanding. Waits for a reply that is running.
    */
    void Stop();

    const std::string& GetDomain() const { return domain; }
    const std::string& GetHost() const { return host; }
    const std::string& GetName() const { return name; }
    const std::string& GetType() const { return type; }
    const std::vector<uint8_t>& GetTxtData() const { return txtData; }
    uint16_t GetPort() const { return port; }
    bool IsResolved() const { return resolved; }

private:
    std::string domain;
    std::string host;
    std::string name;
    std::string type;
    std::vector<uint8_t> txtData;
    Delegate* delegate;
    uint16_t port = 0;
    bool resolved = false;
    Poco::Event resolveEvent{Poco::Event::EVENT_AUTORESET};
    Publisher* publisher = nullptr; // counted
    Resolver* resolver = nullptr;   // counted

    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;
};

} // namespace Bonjour
