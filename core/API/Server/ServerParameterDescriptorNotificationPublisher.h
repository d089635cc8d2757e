#pragma once

#include "Parameter/ParameterDescriptor.h"

namespace Corvane
{

class Server;

/** Tells the server's clients that a parameter descriptor changed (by the descriptor's id): the
    engine root's descriptor listener while the server runs.
*/
class ServerParameterDescriptorNotificationPublisher : public ParameterDescriptor::Listener
{
public:
    explicit ServerParameterDescriptorNotificationPublisher(Server& server);

    void DescriptorChanged(ParameterDescriptor* descriptor) override;

private:
    Server& server;
};

} // namespace Corvane
