/*
 * Keeps the installed store in an atomic pointer. GetInstance yields null until SetInstance
 * installs one.
 */
#include "Object/DatabaseObjectStore.h"

#include <atomic>

namespace Corvane
{

namespace
{
std::atomic<DatabaseObjectStore*> installedStore{nullptr};
}

void DatabaseObjectStore::Listener::SoundsChanged(const RowIdSet&) {}

DatabaseObjectStore* DatabaseObjectStore::GetInstance()
{
    return installedStore.load();
}

void DatabaseObjectStore::SetInstance(DatabaseObjectStore* store)
{
    installedStore.store(store);
}

} // namespace Corvane
