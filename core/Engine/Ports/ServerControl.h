#pragma once

#include <cstdint>
#include <string>

namespace Corvane
{

class ServerObject;

/** What the engine needs of its root's server: it starts it with the root's port, tells it when the
    product's preload has completed and stops it at shutdown. The root server object implements it;
    the engine root owns it.
*/
class ServerControl
{
public:
    virtual ~ServerControl() = default;

    /** False when an endpoint could not be bound. */
    virtual bool Start(int32_t port, const std::string& name, bool advertise) = 0;
    virtual void Stop() = 0;
    virtual void NotifyPreloadCompleted() = 0;

    /** Lists an object of the engine's as the server's last child; the engine deletes it, which takes
        it out again.
    */
    virtual void AppendChild(ServerObject* child) = 0;

    /** Announces the server under the name when it is announced under another one. */
    virtual void SetServerName(const std::string& name) = 0;
};

} // namespace Corvane
