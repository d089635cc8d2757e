#pragma once

#include "Object/Threads/DeletedAtShutdown.h"
#include "SubRate/Modulation/ChannelValues/ChannelValuesBase.h"

namespace Corvane
{

/** The process-wide defaults of the channel values: every controller at rest, no key held, both
    receive filter flags set. Owners reset their channel values from it (CopyFrom), and a reset of all
    controllers (control change 121) copies its controllers.

    Created on first use and never changed afterwards, so that it is read without locks; deleted at
    shutdown.
*/
class ChannelValuesPrototype : public ChannelValuesBase, public DeletedAtShutdown
{
public:
    static ChannelValuesPrototype* GetInstance();

    ~ChannelValuesPrototype() override;

    const ChannelValuesBase& GetState() const { return *this; }

private:
    ChannelValuesPrototype();
};

} // namespace Corvane
