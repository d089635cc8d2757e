#pragma once

#include "Object/Object.h"
#include "Parameter/Value.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Corvane
{

class NotificationCheckpoint;

/** Copies whole objects of the object tree and pastes them onto other objects, as one undoable
    transaction.

    A copy keeps each object's serialised buffer (its WriteToBuffer form) with its storage type
    name, a kind text chosen by the caller and a display name. Pasting reads the buffers back into
    objects of the same type, or into new children of a container that accepts the type. The
    clipboard lives in the process and holds at most one copied item; the operating system's
    clipboard is not used.

    Objects are handed over as counted references, taken by value, so that every reference is
    released on every exit. Use it from the thread that owns the user interface; the edits it makes
    go through the objects' own undo and edit paths.

    @code
    clipboard.CopyObject(patch, "Patch");
    if (clipboard.CanPasteTo(otherPatch, "Patch"))
        clipboard.Paste({otherPatch}, true, "Paste Patch", 0);
    @endcode
*/
class Clipboard
{
public:
    using ObjectRef = boost::intrusive_ptr<Object>;

    /** The values of a modulation's children "Source", "Intensity" and "Intensity Mod Source". */
    struct ModulationSnapshot
    {
        Value source;
        Value intensity;
        Value intensityModSource;
    };

    /** A parameter's value and its modulations. */
    struct ParameterSnapshot
    {
        Value value;
        std::vector<ModulationSnapshot> modulations;
    };

    /** What one copy holds. */
    struct CopiedItem
    {
        std::string typeName;             // the storage type name of the copied objects
        std::string kind;                 // the caller's kind text; pasting is offered only for the same text
        std::string name;                 // the display name
        std::vector<std::string> buffers; // one serialised buffer per object
        std::vector<ParameterSnapshot> parameterSnapshots; // filled only by CopyModulations

        /** An item of one object, named after its "Name" text child when it has one, else after the
            object; null when the object has no storage type name or cannot be serialised.
        */
        static std::unique_ptr<CopiedItem> Build(Object* object, const std::string& kind);

        /** An item of several objects of one storage type, named by name (when given) or by the type
            name followed by "s"; null when the list is empty or any object is missing, of another
            type or cannot be serialised.
        */
        static std::unique_ptr<CopiedItem> BuildFromObjects(const std::vector<ObjectRef>& objects,
                                                            const std::optional<std::string>& name,
                                                            const std::string& kind);
    };

    /** The client, when given, is the application's connection to a server whose objects are
        edited through remote proxies; it is not owned.
    */
    explicit Clipboard(NotificationCheckpoint* client);
    virtual ~Clipboard();

    /** Replaces the held item with a copy of the object; false (the old item kept) when the object
        cannot be copied.
    */
    bool CopyObject(ObjectRef object, const std::string& kind);

    /** The same for an ordered list of objects of one storage type. */
    bool CopyObjects(std::vector<ObjectRef> objects, const std::optional<std::string>& name,
                     const std::string& kind);

    /** True when an item copied with the same kind text is held and the object is of its type (to
        be overwritten) or can create a child of its type (to receive a new one).
    */
    bool CanPasteTo(ObjectRef object, const std::string& kind);

    /** Pastes the held item. The kind text is not compared here: ask CanPasteTo first.

        One target of another type receives the buffers as new children (PasteInto). Otherwise each
        target of the held type is overwritten with the next buffer, the buffers used in turn when
        there are more targets; buffers left over go to the siblings after the last target (only to
        siblings of the held type) and then to new children appended to the parent, which must accept
        the type. The edits are undoable: with beginTransaction they form a new transaction named by
        the description (MakePasteDescription of the first target when none is given), else they join
        the current one. maxChildren limits the parent's children when new ones are created (0: no
        limit). False, with nothing changed, when nothing can be pasted there.
    */
    bool Paste(std::vector<ObjectRef> targets, bool beginTransaction,
               const std::optional<std::string>& description, int32_t maxChildren);

    /** Pastes the buffers as new children appended to the target, which must accept the held type,
        at most up to maxChildren children in all (0: no limit). False when a child cannot be
        created; what was pasted until then stays.
    */
    bool PasteInto(ObjectRef target, bool beginTransaction, const std::optional<std::string>& description,
                   int32_t maxChildren);

    /** "Paste " + type name + " '" + item name + "' to '" + the target's name + "'". */
    std::string MakePasteDescription(Object* target) const;

    /** The held item's storage type name, empty when none is held. */
    std::string GetHeldTypeName() const;

    /** The held item, or null. */
    const CopiedItem* GetItem() const { return item.get(); }

    /** Keeps the values and modulations of the parameters with the held item, which must hold
        exactly one object. The snapshot is kept only when every parameter could be taken; otherwise
        the previous one stays and the result is false.
    */
    bool CopyModulations(std::vector<ObjectRef> parameters);

    /** Writes such a snapshot back, directly (not undoable); false when no snapshot of as many
        parameters is held, or a parameter or modulation is missing.
    */
    bool PasteModulations(std::vector<ObjectRef> parameters);

    /** The object itself when it is storable, else its nearest storable ancestor, else null. */
    static ObjectRef GetStorableAncestorRef(Object* object);

    static constexpr uint32_t checkpointTimeoutMs = 1000;

private:
    bool HoldsTypeOf(Object* object) const;
    void BeginTransaction(Object* target, const std::optional<std::string>& description);
    Object* NextSiblingToPaste(Object& parent, int32_t& index, int32_t existing, int32_t& childCount,
                               int32_t maxChildren);
    void WriteBuffer(Object& target, size_t bufferIndex);

    NotificationCheckpoint* client;
    std::unique_ptr<CopiedItem> item;

    Clipboard(const Clipboard&) = delete;
    Clipboard& operator=(const Clipboard&) = delete;
};

} // namespace Corvane
