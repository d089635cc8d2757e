#pragma once

#include "Object/Object.h"
#include "Object/Product/MixerFeedbackPublisher.h"

namespace Corvane
{

class Server;

/** Turns the changes of published objects into notifications for the server's clients: the engine
    root's global object listener while the server runs. It also publishes the mixer feedback of the
    sounding performance. Nothing is sent once the server has stopped publishing.
*/
class ServerObjectNotificationPublisher : public Object::Listener, public MixerFeedbackPublisher
{
public:
    explicit ServerObjectNotificationPublisher(Server& server);

    void ObjectDeleted(Object* object) override;
    void ObjectEnablementChanged(Object* object) override;
    void ObjectRenamed(Object* object) override;
    void ObjectValueChanged(Object* object, ChangeMode changeMode) override;
    void ObjectValueDescriptorReassigned(Object* object) override;
    void ObjectInfoChanged(Object* object) override;
    void ObjectDatabaseIdChanged(Object* object, bool changedDuringWrite) override;
    void ObjectRecallStarted(Object* object) override;
    void ObjectRecallCompleted(Object* object) override;
    void ObjectChildChanged(Object* object, int32_t index, Object* replacedChild) override;
    void ObjectChildAdded(Object* object, int32_t firstIndex, int32_t count) override;
    void ObjectChildRemoved(Object* object, int32_t firstIndex, int32_t count) override;
    void ObjectChildRearranged(Object* object, const std::vector<int32_t>& newPositions) override;

    /** Case 400 for the server itself (object id 1). */
    void PublishMixerFeedback(const std::vector<int64_t>& selectorIds) override;

private:
    Server& server;
};

} // namespace Corvane
