#pragma once

#include "Database/SoundList.pb.h"
#include "Object/DatabaseObject.h"
#include "Object/ServerObject.h"
#include "Object/Storable/StorableServerObject.h"
#include "Parameter/Objects/ObjectIdParameter.h"
#include "Parameter/Objects/StringParameter.h"

#include <string>

namespace Corvane
{

/** A named, stored list of references to programs and performances of the sound library, with a
    note. It is a database object of data type 16 whose stored form is ZelmProtocolMessage::SoundList;
    a product's concrete list derives from it, holds the items and writes and reads them beside the
    list's own fields (WriteCommonFields, ReadCommonFields).

    Items hold row ids while the list is in memory and are stored by UUID, so a stored list survives
    a rebuild of the database. The list does not follow the library's changes; its items' selector
    tells clients when names change.
*/
class SoundListBase
    : public StorableServerObject<ZelmProtocolMessage::SoundList, DatabaseObject<ServerObject>, false>
{
public:
    /** One entry: the row id of a program or performance, 0 for none, stored as its UUID. */
    class Item : public StorableServerObject<ZelmProtocolMessage::SoundList_Item, DatabaseIdParameter, false>
    {
    public:
        explicit Item(const char* name);

        /** The UUID of the row; sixteen zero bytes when the row does not exist. */
        void WriteToMessage(ZelmProtocolMessage::SoundList_Item& message) override;

        /** The row that holds the UUID (0 for none); a UUID that is not 16 bytes long changes nothing. */
        void ReadFromMessage(const ZelmProtocolMessage::SoundList_Item& message) override;
    };

    explicit SoundListBase(const char* name);
    ~SoundListBase() override;

    const int32_t* GetDatabaseTypes() override;

    /** Stamps the running product's name into the info the list is written with. */
    void PrepareObjectInfoForWrite(ObjectInfo& info) override;

    /** Name, note, system flag and copied-from UUID; the items and the UUID are the caller's. */
    void WriteCommonFields(ZelmProtocolMessage::SoundList& message);

    /** The note and copied-from UUID, and the name unless this is a system list. */
    void ReadCommonFields(const ZelmProtocolMessage::SoundList& message);

    /** Keeps a serialised copy of the list for one later RestoreState. */
    void SaveState();
    void RestoreState();

    bool IsSystem() const { return isSystem; }
    void SetSystem(bool system) { isSystem = system; }

    StringParameter& GetNameParameter() { return name; }
    StringParameter& GetNotesParameter() { return notes; }

private:
    StringParameter name;
    StringParameter notes;
    bool isSystem = false;
    std::string savedState;
};

} // namespace Corvane
