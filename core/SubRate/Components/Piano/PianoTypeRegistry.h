#pragma once

#include <mutex>
#include <vector>

namespace Corvane
{

class ServerObject;

/** The piano types of the process, so that "Enable Piano Type Edit" of the debug settings enables
    or disables all of them at once. A piano type registers itself when made (taking on the global
    enabled state) and unregisters when it goes; one process-wide mutex guards the list and the
    state, and SetEnabled runs under it.
*/
class PianoTypeRegistry
{
public:
    /** Adds the piano type and sets its enabled state to the global one. */
    static void Register(ServerObject& pianoType);
    static void Unregister(ServerObject& pianoType);

    /** When the state differs from the stored one, stores it and sets it on every registered type. */
    static void SetAllPianoTypesEnabled(bool enabled);

    /** False until the debug settings set it. */
    static bool AreAllPianoTypesEnabled();

private:
    static std::mutex& GetMutex();
    static std::vector<ServerObject*>& GetPianoTypes();
    static bool& GetEnabled();
};

} // namespace Corvane
