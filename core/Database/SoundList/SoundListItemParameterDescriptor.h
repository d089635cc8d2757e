#pragma once

#include "Database/Selector/DatabaseSelectorParameterDescriptor.h"
#include "Object/Threads/DeletedAtShutdown.h"

namespace Corvane
{

/** The selector of a sound-list entry, "Sound List Item": a row id of a program or a performance.
    One per process, made on first use and deleted at shutdown.
*/
class SoundListItemParameterDescriptor : public DatabaseSelectorParameterDescriptor, public DeletedAtShutdown
{
public:
    SoundListItemParameterDescriptor();
    ~SoundListItemParameterDescriptor() override;

    static SoundListItemParameterDescriptor* GetInstance();
};

} // namespace Corvane
