/*
 * Forwards the system preferences' reset and server-name requests to the engine root's Zqj manager
 * and server, looking each one up on every call.
 */
#include "Runtime/EnginePreferencesHost.h"

#include "Engine/EngineContext.h"
#include "Engine/Ports/ServerControl.h"
#include "Engine/Ports/ZqjManager.h"

namespace Corvane
{

EnginePreferencesHost::EnginePreferencesHost(EngineContext& root)
    : context(root)
{
}

void EnginePreferencesHost::ResetPlayState()
{
    // The manager is fetched per call, so one installed later through the root's SetZqjManager is
    // reached without rebuilding this host.
    if (ZqjManager* transitions = context.GetZqjManager())
        transitions->ResetActivePlayStates();
}

void EnginePreferencesHost::ClearPolyPressure()
{
    if (ZqjManager* transitions = context.GetZqjManager())
        transitions->ClearActivePolyPressure();
}

void EnginePreferencesHost::ResetOrbikPhysicsMidiState()
{
    if (ZqjManager* transitions = context.GetZqjManager())
        transitions->ResetActiveOrbikPhysicsMidiState();
}

void EnginePreferencesHost::SetServerName(const std::string& name)
{
    if (ServerControl* server = context.GetServer())
        server->SetServerName(name);
}

} // namespace Corvane
