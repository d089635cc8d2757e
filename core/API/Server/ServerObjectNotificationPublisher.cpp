/*
 * Implements the server's object listener: each callback, unless the server has stopped
 * publishing, builds one ServerPublishMessage addressed by the changed object's id. It then fills
 * the payload case that names the event and hands the message to Server::Publish. Child
 * notifications read ids back from the object's current children rather than receiving them. Mixer
 * feedback takes the same path but is addressed to object id 1.
 */
#include "API/Server/ServerObjectNotificationPublisher.h"

#include "API/Message/ServerMessages.pb.h"
#include "API/Server/Server.h"
#include "Parameter/ParameterDescriptor.h"
#include "Parameter/Value.h"
#include "Storage/ObjectInfo.pb.h"

#include <Poco/UUID.h>

namespace Corvane
{

namespace
{
using ZelmProtocolMessage::ServerPublishMessage;

/** A notification about the object: its id, and the payload that the caller fills in. */
ServerPublishMessage About(Object* object)
{
    ServerPublishMessage message;
    message.set_object_id(object->GetID());
    return message;
}

std::string UuidBytes(const Poco::UUID& uuid)
{
    // Poco's copyTo writes the UUID's 16 raw bytes into a string of exactly that length.
    std::string bytes(16, '\0');
    uuid.copyTo(bytes.data());
    return bytes;
}
} // namespace

// Only a reference is kept, so the Server must outlive the publisher.
ServerObjectNotificationPublisher::ServerObjectNotificationPublisher(Server& owner)
    : server(owner)
{
}

void ServerObjectNotificationPublisher::ObjectDeleted(Object* object)
{
    // Every handler checks this first, so nothing is built while publishing is stopped.
    if (server.IsPublishingStopped())
        return;
    ServerPublishMessage message = About(object);
    // Calling mutable_ on an empty payload still selects that case, so the message names the event
    // with no body.
    message.mutable_object_deleted();
    server.Publish(message);
}

void ServerObjectNotificationPublisher::ObjectEnablementChanged(Object* object)
{
    if (server.IsPublishingStopped())
        return;
    ServerPublishMessage message = About(object);
    message.mutable_object_enablement_changed()->set_enabled(object->IsEnabled());
    server.Publish(message);
}

void ServerObjectNotificationPublisher::ObjectRenamed(Object* object)
{
    if (server.IsPublishingStopped())
        return;
    ServerPublishMessage message = About(object);
    const char* name = object->GetName();
    // A null name is sent as an empty string.
    message.mutable_object_renamed()->set_name(name != nullptr ? name : "");
    server.Publish(message);
}

// The change mode is not sent; the value goes both as a value message and as its text.
void ServerObjectNotificationPublisher::ObjectValueChanged(Object* object, ChangeMode)
{
    if (server.IsPublishingStopped())
        return;
    ServerPublishMessage message = About(object);
    auto* changed = message.mutable_object_value_changed();
    object->GetValue().ToMessage(*changed->mutable_value());
    changed->set_value_as_text(object->GetValueAsText(object->GetValue()));
    server.Publish(message);
}

void ServerObjectNotificationPublisher::ObjectValueDescriptorReassigned(Object* object)
{
    if (server.IsPublishingStopped())
        return;
    ServerPublishMessage message = About(object);
    const ParameterDescriptor* descriptor = object->GetParameterDescriptor();
    message.mutable_object_value_descriptor_reassigned()->set_value_descriptor_id(
        descriptor != nullptr ? descriptor->GetID() : 0);
    server.Publish(message);
}

void ServerObjectNotificationPublisher::ObjectInfoChanged(Object* object)
{
    if (server.IsPublishingStopped())
        return;
    ServerPublishMessage message = About(object);
    auto* changed = message.mutable_object_info_changed();
    // Without info the notification still goes out, with an empty info.
    if (const ZelmProtocolMessage::ObjectInfo* info = object->GetObjectInfo())
        *changed->mutable_info() = *info;
    server.Publish(message);
}

void ServerObjectNotificationPublisher::ObjectDatabaseIdChanged(Object* object, bool changedDuringWrite)
{
    if (server.IsPublishingStopped())
        return;
    ServerPublishMessage message = About(object);
    auto* changed = message.mutable_object_database_id_changed();
    // Each UUID and row pair is filled only when its row id is nonzero, so a cleared id arrives as
    // unset fields.
    if (const int64_t row = object->GetDatabaseRowId(); row != 0)
    {
        changed->set_uuid(UuidBytes(object->GetDatabaseUuid()));
        changed->set_row_id(row);
    }
    if (const int64_t row = object->GetCopiedFromDatabaseRowId(); row != 0)
    {
        changed->set_copied_from_uuid(UuidBytes(object->GetCopiedFromDatabaseUuid()));
        changed->set_copied_from_row_id(row);
    }
    changed->set_changed_during_write(changedDuringWrite);
    server.Publish(message);
}

void ServerObjectNotificationPublisher::ObjectRecallStarted(Object* object)
{
    if (server.IsPublishingStopped())
        return;
    ServerPublishMessage message = About(object);
    message.mutable_object_recall_started();
    server.Publish(message);
}

void ServerObjectNotificationPublisher::ObjectRecallCompleted(Object* object)
{
    if (server.IsPublishingStopped())
        return;
    ServerPublishMessage message = About(object);
    message.mutable_object_recall_completed();
    server.Publish(message);
}

void ServerObjectNotificationPublisher::ObjectChildChanged(Object* object, int32_t index,
                                                           Object* replacedChild)
{
    if (server.IsPublishingStopped())
        return;
    ServerPublishMessage message = About(object);
    auto* changed = message.mutable_object_child_changed();
    changed->set_child_index(index);
    // The new child is read back from the object at that index; a missing new or replaced child is
    // sent as id 0.
    Object* child = object->GetChild(index);
    changed->set_new_child_object_id(child != nullptr ? child->GetID() : 0);
    changed->set_old_child_object_id(replacedChild != nullptr ? replacedChild->GetID() : 0);
    server.Publish(message);
}

void ServerObjectNotificationPublisher::ObjectChildAdded(Object* object, int32_t firstIndex, int32_t count)
{
    if (server.IsPublishingStopped())
        return;
    ServerPublishMessage message = About(object);
    auto* added = message.mutable_object_child_added();
    added->set_start_index(firstIndex);
    // Ids come from the children now at firstIndex through firstIndex + count - 1: firstIndex 2,
    // count 3 gives children 2, 3 and 4; a count of 0 sends an empty list.
    for (int32_t i = firstIndex; i < firstIndex + count; ++i)
    {
        Object* child = object->GetChild(i);
        added->add_child_object_id(child != nullptr ? child->GetID() : 0);
    }
    server.Publish(message);
}

void ServerObjectNotificationPublisher::ObjectChildRemoved(Object* object, int32_t firstIndex, int32_t count)
{
    if (server.IsPublishingStopped())
        return;
    ServerPublishMessage message = About(object);
    auto* removed = message.mutable_object_child_deleted();
    // Only the start and count go out, not the removed ids.
    removed->set_start_index(firstIndex);
    removed->set_num_objects(count);
    server.Publish(message);
}

void ServerObjectNotificationPublisher::ObjectChildRearranged(Object* object,
                                                              const std::vector<int32_t>& newPositions)
{
    if (server.IsPublishingStopped())
        return;
    ServerPublishMessage message = About(object);
    auto* rearranged = message.mutable_object_child_rearranged();
    // Positions are passed through in the listener's order, unchecked.
    for (int32_t position : newPositions)
        rearranged->add_index(position);
    server.Publish(message);
}

void ServerObjectNotificationPublisher::PublishMixerFeedback(const std::vector<int64_t>& selectorIds)
{
    if (server.IsPublishingStopped())
        return;
    ServerPublishMessage message;
    // Feedback is addressed to the server itself, object id 1, rather than to any mixer object.
    message.set_object_id(1);
    auto* feedback = message.mutable_performance_mixer_feedback();
    for (int64_t id : selectorIds)
        feedback->add_feedback_object_id(id);
    server.Publish(message);
}

} // namespace Corvane
