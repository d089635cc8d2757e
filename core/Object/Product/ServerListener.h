#pragma once

namespace Corvane
{

/** Hears what the root server object learns about the system: the product's preload has completed,
    the synthesizer started running, a client asked the system to quit. Each arrives once at most, on
    the thread that caused it; nothing happens by default.
*/
class ServerListener
{
public:
    virtual ~ServerListener() = default;

    virtual void OnPreloadCompleted() {}
    virtual void OnSynthRunning() {}
    virtual void OnQuitRequested() {}
};

} // namespace Corvane
