#pragma once

#include "Bank/Arpeggiator.pb.h"
#include "Bank/Arpeggiator/ArpeggiatorSlotBase.h"
#include "Bank/Arpeggiator/ArpeggiatorTarget.h"
#include "Object/DynamicTypedObject.h"
#include "Object/Storable/StorableServerObject.h"
#include "Object/Undo/TypeChangeAction.h"

#include <cstdint>

namespace Corvane
{

class ArpeggiatorSlot;

/** The kinds an arpeggiator slot holds. */
enum class DynamicArpeggiatorType : int32_t
{
    Off = 0,
    Standard = 1
};

/** The arpeggiator of a performance or an instrument track: a typed slot whose "Type" chooses
    between "Off" (an empty ArpeggiatorSlotBase) and "Standard" (an ArpeggiatorSlot).

    It is the target of its standard slot's notes: each owner derives its own kind that implements the
    ArpeggiatorTarget operations, constructs it, appends it and then calls InitialiseType. The owner
    sets the attached byte just before it starts the slot and clears it just before it stops it; a
    standard slot created while it is set starts at once.

    Stored as one DynamicArpeggiator message whose one-of member is the stored type: the standard slot
    in `arpeggiator_standard`, nothing for "Off".
*/
class DynamicArpeggiator
    : public StorableServerObject<
          ZelmProtocolMessage::DynamicArpeggiator,
          DynamicTypedObject<ArpeggiatorSlotBase, DynamicArpeggiatorType, TypeChangeAction>, true>,
      public ArpeggiatorTarget
{
public:
    /** The typed-object base alone; InitialiseType adds "Type" and the "Off" content. */
    explicit DynamicArpeggiator(const char* name);

    /** "Type" with the "Arpeggiator Type" descriptor at "Off", and the "Off" content. */
    void InitialiseType();

    /** An ArpeggiatorSlot for "Standard", on this slot's engine context; an empty one otherwise. */
    ArpeggiatorSlotBase* CreateObjectForType(DynamicArpeggiatorType type) override;

    /** Nothing for "Off"; the standard slot in `arpeggiator_standard`. */
    void WriteToMessage(ZelmProtocolMessage::DynamicArpeggiator& message) override;

    /** The type from the one-of's case (any case but the standard one reads as "Off"), then the
        standard slot from its member, or from the defaults when the member is absent.
    */
    void ReadFromMessage(const ZelmProtocolMessage::DynamicArpeggiator& message) override;

    /** "Standard" with its "Enable" on. */
    bool IsStandardRunning();

    DynamicArpeggiatorType GetType();

    /** The current content, which is never null once the type is initialised. */
    ArpeggiatorSlotBase* GetSlot() { return GetTypedObject(); }

    /** The standard slot, or null while the type is "Off". */
    ArpeggiatorSlot* GetStandardSlot();
};

} // namespace Corvane
