#pragma once

#include "Object/ObjectMap.h"
#include "Parameter/ParameterDescriptor.h"

namespace Corvane
{

/** A descriptor that lives in the server: constructing one gives it a process-wide id from the
    descriptor map, so that requests can name it; destroying it takes the id out again. Ids start at
    2, follow construction order and are never reused.
*/
class ServerParameterDescriptor : public ParameterDescriptor
{
public:
    /** The name is not copied: pass a text that outlives the descriptor. */
    explicit ServerParameterDescriptor(const char* descriptorName);
    ~ServerParameterDescriptor() override;
};

//==============================================================================
/** The process-wide map of server descriptors by id. */
class ParameterDescriptorMap : public ObjectMap<ServerParameterDescriptor>
{
public:
    /** The map, created on first use; null once it has been destroyed at exit. */
    static ParameterDescriptorMap* GetInstance();

    virtual ~ParameterDescriptorMap();

private:
    ParameterDescriptorMap();
};

} // namespace Corvane
