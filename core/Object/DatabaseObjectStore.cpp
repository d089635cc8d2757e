#include "Object/DatabaseObjectStore.h"

#include <atomic>

namespace Corvane
{

namespace
{
std::atomic<DatabaseObjectStore*> instance{nullptr};
}

void DatabaseObjectStore::Listener::SoundsChanged(const RowIdSet&) {}

DatabaseObjectStore* DatabaseObjectStore::GetInstance()
{
    return instance.load();
}

void DatabaseObjectStore::SetInstance(DatabaseObjectStore* store)
{
    instance.store(store);
}

} // namespace Corvane
