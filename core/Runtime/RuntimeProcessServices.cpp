#include "Runtime/RuntimeProcessServices.h"

#include "API/ZmqContext.h"
#include "Database/Selector/DatabaseSelectorParameterDescriptor.h"
#include "Database/Selector/DatabaseUuidSelectorParameterDescriptor.h"
#include "Database/SoundLibrary/EngineProgressItemSource.h"
#include "Database/SoundLibrary/SoundLibrary.h"
#include "Database/SoundList/SoundListItemParameterDescriptor.h"
#include "Sample/SampleBankLibraryAccess.h"
#include "Sample/SampleBankManager.h"

#include <exception>
#include <iostream>

namespace Corvane
{

RuntimeProcessServices& RuntimeProcessServices::GetInstance()
{
    static RuntimeProcessServices instance;
    return instance;
}

void RuntimeProcessServices::InitialiseSoundLibrary()
{
    const bool madeBefore = SoundLibrary::GetExistingInstance() != nullptr;
    SoundLibrary* library = SoundLibrary::GetInstance();
    if (library == nullptr)
        return;

    // A manager without an engine opens no bank; it only reads the precache files by name.
    SampleBankManager precacheReader(nullptr, nullptr, &library->GetSampleBankServices());
    SampleBankLibraryAccess banks(precacheReader);
    EngineProgressItemSource progress;
    library->SetSampleBankAccess(&banks);
    library->SetProgressItemSource(&progress);
    bool started = false;
    try
    {
        started = library->Initialize(); // a database error is written out by the library itself
    }
    catch (const std::exception& error)
    {
        std::cerr << "Sound library: cannot start: " << error.what() << std::endl;
    }
    library->WithdrawSampleBankAccess(&banks);
    library->WithdrawProgressItemSource(&progress);

    // The engines run without a library rather than with one half started.
    if (!started && !madeBefore)
        delete library;
}

void RuntimeProcessServices::CreateMessagingContext()
{
    API::ZmqContext::GetInstance();
}

void RuntimeProcessServices::CreateDatabaseDescriptors()
{
    DatabaseSelectorParameterDescriptor::CreateAll();
    DatabaseUuidSelectorParameterDescriptor::CreateAll();
    SoundListItemParameterDescriptor::GetInstance();
}

} // namespace Corvane
