/*
 * Keeps the installed modulator factory in one atomic pointer, which starts null;
 * InstallModulatorFactory stores it and InstalledModulatorFactory loads it.
 */
#include "SubRate/Modulation/Modulators/ModulatorFactory.h"

#include <atomic>

namespace Corvane
{

namespace
{

std::atomic<ModulatorFactory*> installedModulatorFactory{nullptr};

} // namespace

void InstallModulatorFactory(ModulatorFactory* factory)
{
    installedModulatorFactory.store(factory);
}

ModulatorFactory* InstalledModulatorFactory()
{
    return installedModulatorFactory.load();
}

} // namespace Corvane
