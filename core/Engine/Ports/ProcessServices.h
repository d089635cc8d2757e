#pragma once

namespace Corvane
{

/** What the first engine root of the process sets up in the layers above the engine. The context
    manager runs the process initialisation but sits below the sound library, so it asks through this
    port, which the composition root implements and installs (ContextManager::SetProcessServices).
*/
class ProcessServices
{
public:
    virtual ~ProcessServices() = default;

    /** Starts the sound library over the file system's root, which has been set. A library that cannot
        start is reported and the engines run without one.
    */
    virtual void InitialiseSoundLibrary() = 0;

    /** Creates the messaging context that every RPC socket of the process shares, so that no thread
        of a server or client races to make it. Throws when the messaging library cannot make one.
    */
    virtual void CreateMessagingContext() = 0;

    /** Creates the database selector descriptors of every sound-database type and the sound list
        item descriptor, so that they follow the library from its start.
    */
    virtual void CreateDatabaseDescriptors() = 0;
};

} // namespace Corvane
