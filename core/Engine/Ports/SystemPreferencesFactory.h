#pragma once

#include <memory>

namespace Corvane
{

class EngineContext;
class ServerObject;

/** Makes the engine's "System Preferences", which belong to the model above the engine: the engine
    asks for them as it starts, owns them, reads and writes their file and follows the settings its
    MIDI input and clock depend on, by their names. The model implements it and the composition root
    hands it to the engine before the engine starts; without one the engine runs on the defaults.
*/
class SystemPreferencesFactory
{
public:
    virtual ~SystemPreferencesFactory() = default;

    /** A new "System Preferences" object with its settings at their defaults; it installs itself as
        the root's SystemPreferencesSource for its lifetime.
    */
    virtual std::unique_ptr<ServerObject> CreateSystemPreferences(EngineContext* context) = 0;
};

} // namespace Corvane
