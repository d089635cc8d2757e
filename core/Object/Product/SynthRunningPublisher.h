#pragma once

namespace Corvane
{

/** What the performance selection needs of the server: once the first selected performance has been
    installed, the server marks the synthesizer as running and publishes that to its clients. The
    server implements it and installs it in the engine root.
*/
class SynthRunningPublisher
{
public:
    virtual ~SynthRunningPublisher() = default;

    virtual void SetSynthRunning() = 0;
};

} // namespace Corvane
