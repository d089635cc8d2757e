#pragma once

#include "Engine/Ports/ProcessServices.h"

namespace Corvane
{

/** The process initialisation's steps in the layers above the engine, as the composition root does
    them; the engine roots install it with the context manager before they register.
*/
class RuntimeProcessServices final : public ProcessServices
{
public:
    /** The one instance; it holds nothing, so it lives as long as the process. */
    static RuntimeProcessServices& GetInstance();

    /** Starts the library singleton. No engine has opened its banks yet, so the collections' sample
        memory is read from their precache files, and a collection with sample data starts
        preloadable. A library that cannot start and that nobody made before is deleted again.
    */
    void InitialiseSoundLibrary() override;

    /** The process's ZeroMQ context. */
    void CreateMessagingContext() override;

    /** The database and database UUID selectors of every data type, and "Sound List Item". */
    void CreateDatabaseDescriptors() override;

private:
    RuntimeProcessServices() = default;
};

} // namespace Corvane
