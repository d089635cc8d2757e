/*
 * Sends a bodiless descriptor-changed notification, addressed by the descriptor's id, through the
 * owning server, skipping it while publishing is stopped or when no descriptor is given.
 */
#include "API/Server/ServerParameterDescriptorNotificationPublisher.h"

#include "API/Message/ServerMessages.pb.h"
#include "API/Server/Server.h"

namespace Corvane
{

ServerParameterDescriptorNotificationPublisher::ServerParameterDescriptorNotificationPublisher(Server& owner)
    : server(owner)
{
}

void ServerParameterDescriptorNotificationPublisher::DescriptorChanged(ParameterDescriptor* descriptor)
{
    if (server.IsPublishingStopped() || descriptor == nullptr)
        return;
    ZelmProtocolMessage::ServerPublishMessage message;
    message.set_object_id(descriptor->GetID());
    message.mutable_parameter_descriptor_changed();
    server.Publish(message);
}

} // namespace Corvane
