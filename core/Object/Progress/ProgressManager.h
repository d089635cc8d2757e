#pragma once

#include "Object/ServerObject.h"

namespace Corvane
{

/** The engine root's list of the long operations in progress: the server object "Progress", whose
    children are the global progress items while their operations run.
*/
class ProgressManager : public ServerObject
{
public:
    explicit ProgressManager(ObjectTree* context);
    ~ProgressManager() override;

    ObjectTree* GetObjectTree() override { return context; }

private:
    ObjectTree* context;
};

} // namespace Corvane
