#pragma once

#include "Bank/System/SystemPreferencesHost.h"

namespace Corvane
{

class EngineContext;

/** The engine root's side of its system preferences: the resets reach the performances of the
    transition slots through the root's transition manager, and the server name the root's server.
    Without either, a request does nothing.
*/
class EnginePreferencesHost final : public SystemPreferencesHost
{
public:
    explicit EnginePreferencesHost(EngineContext& root);

    void ResetPlayState() override;
    void ClearPolyPressure() override;
    void ResetOrbikPhysicsMidiState() override;
    void SetServerName(const std::string& name) override;

private:
    EngineContext& context;
};

} // namespace Corvane
