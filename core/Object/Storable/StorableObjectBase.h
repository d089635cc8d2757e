#pragma once

#include <cstdint>
#include <string>

namespace ZelmProtocolMessage
{
class ObjectInfo;
class PayloadInfo;
} // namespace ZelmProtocolMessage

namespace Corvane
{

class CodedStreamInput;
class CodedStreamOutput;
class FileInfo;

/** The root interface of everything that stores itself as one protocol message: it names its
    storage type and version, holds optional metadata (a ZelmProtocolMessage::ObjectInfo) and reads
    and writes itself as a serialised buffer, as an item of a coded stream and as readable text.

    This base stores nothing: its type name is "Unknown" and every storing operation fails, so an
    object that does not store itself is skipped cleanly. Concrete classes derive from
    TypedStorableObjectBase, which supplies the forms from two operations of their own.
*/
class StorableObjectBase
{
public:
    virtual ~StorableObjectBase();

    /** Which message the object stores: stored-object files carry it as their main payload's type. */
    virtual const char* GetStorageTypeName() const;

    /** The class's own number for its stored form; readers accept exactly this version. */
    virtual int32_t GetStorageVersion() const;

    /** The object's metadata record, or null when it keeps none. */
    virtual ZelmProtocolMessage::ObjectInfo* GetObjectInfo();
    virtual void SetObjectInfo(const ZelmProtocolMessage::ObjectInfo& info);

    /** Gates every storing operation (defaults, undoable reads, the clipboard). */
    virtual bool IsStorable() const;

    virtual bool ReadFromBuffer(const std::string& buffer);
    virtual bool WriteToBuffer(std::string& buffer);

    /** Writes the object as one length-prefixed item; a failing stream reports through its Close. */
    virtual void WriteToStream(CodedStreamOutput& output);
    virtual bool ReadFromStream(CodedStreamInput& input);

    /** The stored form as readable text. */
    virtual std::string DebugString();

    virtual bool HasDefaultSettings();
    virtual bool WriteAsDefaults();
    virtual bool RecallDefaultSettings();

    /** Hooks for payloads of the object's own after the main payload of its stored-object file. The
        defaults add none and accept (without reading) any they are offered; a class that writes
        extra payloads reads or skips its own items in ReadExtraPayload.
    */
    virtual void AddExtraPayloadInfo(FileInfo& header);
    virtual bool CanReadExtraPayload(const FileInfo& header, int payloadIndex);
    virtual bool ReadExtraPayload(CodedStreamInput& input, const ZelmProtocolMessage::PayloadInfo& payload);
    virtual void WriteExtraPayloads(CodedStreamOutput& output);

    /** Reads the header of a stored-object file and checks it against this object, reading no item:
        payload 0 must be of the object's storage type name and version (exactly), the last payload
        "ObjectInfo" when requireObjectInfo is set, and CanReadExtraPayload must accept every payload
        in between.
    */
    bool ReadHeader(CodedStreamInput& input, FileInfo& header, bool requireObjectInfo);

    /** The index after the last extra payload: the payload count, less one when the last payload
        is "ObjectInfo". The extra payloads are those from 1 up to it.
    */
    static int GetExtraPayloadEnd(const FileInfo& header);

    /** The type name of objects that do not store themselves. */
    static constexpr const char* unknownStorageTypeName = "Unknown";
};

} // namespace Corvane
