/*
 * Keeps a process-wide list of piano type objects and one shared enabled flag, so that all of them
 * switch together. Every function takes the same non-recursive mutex, so SetEnabled must not call
 * back into this registry.
 */
#include "SubRate/Components/Piano/PianoTypeRegistry.h"

#include "Object/ServerObject.h"

#include <algorithm>

namespace Corvane
{

void PianoTypeRegistry::Register(ServerObject& pianoType)
{
    std::lock_guard lock(GetMutex());
    GetPianoTypes().push_back(&pianoType);
    pianoType.SetEnabled(GetEnabled());
}

void PianoTypeRegistry::Unregister(ServerObject& pianoType)
{
    std::lock_guard lock(GetMutex());
    auto& types = GetPianoTypes();
    // std::remove drops every copy of the pointer, so a type registered twice leaves with one
    // call.
    types.erase(std::remove(types.begin(), types.end(), &pianoType), types.end());
}

void PianoTypeRegistry::SetAllPianoTypesEnabled(bool enabled)
{
    std::lock_guard lock(GetMutex());
    // If the flag is unchanged, nothing is pushed to the registered types.
    if (GetEnabled() == enabled)
        return;
    GetEnabled() = enabled;
    for (ServerObject* pianoType : GetPianoTypes())
        pianoType->SetEnabled(enabled);
}

bool PianoTypeRegistry::AreAllPianoTypesEnabled()
{
    std::lock_guard lock(GetMutex());
    return GetEnabled();
}

// Function-local statics: piano types may be made while other statics are still being built.
std::mutex& PianoTypeRegistry::GetMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<ServerObject*>& PianoTypeRegistry::GetPianoTypes()
{
    static std::vector<ServerObject*> types;
    return types;
}

bool& PianoTypeRegistry::GetEnabled()
{
    static bool enabled = false;
    return enabled;
}

} // namespace Corvane
