#pragma once

#include "Parameter/Objects/ObjectIdParameter.h"

namespace Corvane
{

/** Stands in for another object, named by its id: it answers that object's children and database
    identity and resolves to it. Once the object is gone it has no children and resolves to none.
    An alias that stands for another answers for the object at the end of the chain, and aliases
    that stand for each other round a circle answer as for no object.
*/
class ObjectAlias : public ObjectIdParameter
{
public:
    ObjectAlias();

    /** The referenced object, or null. It stays only while the caller holds the current-object
        map's lock (CurrentObjectMap::Lock); the alias's own answers below take that lock.
    */
    ServerObject* GetReferencedObject();

    boost::intrusive_ptr<Object> GetResolvedObject(boost::intrusive_ptr<Object>& reference) override;
    int32_t GetNumChildren() override;
    ServerObject* GetChild(int32_t index) override;
    Poco::UUID GetDatabaseUuid() override;
    int64_t GetDatabaseRowId() override;
    Poco::UUID GetCopiedFromDatabaseUuid() override;
    int64_t GetCopiedFromDatabaseRowId() override;

    /** The shared descriptor of object ids. */
    static ParameterDescriptor* GetObjectIdDescriptor();
};

} // namespace Corvane
