#include "SubRate/Modulation/Routing/ObjectAlias.h"

#include "Object/CurrentObjectMap.h"
#include "Parameter/StringParameterDescriptor.h"

#include <algorithm>
#include <vector>

namespace Corvane
{

namespace
{

/** The object at the end of a chain of aliases, null when there is none or the chain comes back
    round: aliases may stand for each other, and asking round a circle would never end. Under the
    current-object map's lock.
*/
ServerObject* FollowAliases(ObjectAlias& first)
{
    std::vector<ObjectAlias*> passed{&first};
    ServerObject* referenced = first.GetReferencedObject();
    while (auto* alias = dynamic_cast<ObjectAlias*>(referenced))
    {
        if (std::find(passed.begin(), passed.end(), alias) != passed.end())
            return nullptr;
        passed.push_back(alias);
        referenced = alias->GetReferencedObject();
    }
    return referenced;
}

} // namespace

ObjectAlias::ObjectAlias() = default;

ParameterDescriptor* ObjectAlias::GetObjectIdDescriptor()
{
    static ObjectIdParameterDescriptor descriptor("Object ID");
    return &descriptor;
}

ServerObject* ObjectAlias::GetReferencedObject()
{
    return value != 0 ? CurrentObjectMap::GetInstance()->FindObject(value) : nullptr;
}

boost::intrusive_ptr<Object> ObjectAlias::GetResolvedObject(boost::intrusive_ptr<Object>& reference)
{
    reference = GetReferencedObject();
    return reference;
}

int32_t ObjectAlias::GetNumChildren()
{
    const auto lock = CurrentObjectMap::GetInstance()->Lock();
    ServerObject* referenced = FollowAliases(*this);
    return referenced != nullptr ? referenced->GetNumChildren() : 0;
}

ServerObject* ObjectAlias::GetChild(int32_t index)
{
    const auto lock = CurrentObjectMap::GetInstance()->Lock();
    ServerObject* referenced = FollowAliases(*this);
    return referenced != nullptr ? referenced->GetChild(index) : nullptr;
}

Poco::UUID ObjectAlias::GetDatabaseUuid()
{
    const auto lock = CurrentObjectMap::GetInstance()->Lock();
    ServerObject* referenced = FollowAliases(*this);
    return referenced != nullptr ? referenced->GetDatabaseUuid() : Poco::UUID::null();
}

int64_t ObjectAlias::GetDatabaseRowId()
{
    const auto lock = CurrentObjectMap::GetInstance()->Lock();
    ServerObject* referenced = FollowAliases(*this);
    return referenced != nullptr ? referenced->GetDatabaseRowId() : 0;
}

Poco::UUID ObjectAlias::GetCopiedFromDatabaseUuid()
{
    const auto lock = CurrentObjectMap::GetInstance()->Lock();
    ServerObject* referenced = FollowAliases(*this);
    return referenced != nullptr ? referenced->GetCopiedFromDatabaseUuid() : Poco::UUID::null();
}

int64_t ObjectAlias::GetCopiedFromDatabaseRowId()
{
    // The referenced object's own row: the alias stands for a copy of it.
    const auto lock = CurrentObjectMap::GetInstance()->Lock();
    ServerObject* referenced = FollowAliases(*this);
    return referenced != nullptr ? referenced->GetDatabaseRowId() : 0;
}

} // namespace Corvane
