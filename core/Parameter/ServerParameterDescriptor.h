#pragma once

#include "Object/ObjectMap.h"
#include "Parameter/ParameterDescriptor.h"

namespace ZelmProtocolMessage
{
class GetParameterDescriptorDigestResponse;
}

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

    /** Tells the descriptor's own listeners and, for a context-dependent descriptor, the descriptor
        publisher of every running engine, so that clients fetch a fresh digest.
    */
    void NotifyListeners(const ListenerCallback& callback) override;

    /** Whether the descriptor's answers depend on an engine's state. */
    bool IsContextDependent() const { return contextDependent; }
    void SetContextDependent(bool dependent) { contextDependent = dependent; }

private:
    bool contextDependent = false;
};

/** Fills the digest that the descriptor service sends for a descriptor: its descriptor part, the
    texts, groups and valid values of a string list, and its database and object associations. The
    result code is the service's.
*/
void WriteParameterDescriptorDigest(const ParameterDescriptor& descriptor,
                                    ZelmProtocolMessage::GetParameterDescriptorDigestResponse& digest);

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
