#pragma once

#include "Object/Object.h"
#include "Object/ServerMessageListener.h"
#include "Parameter/Conversion/ParameterDescriptorStorage.h"

#include <boost/smart_ptr/intrusive_ptr.hpp>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace ZelmProtocolMessage
{
class GetParameterDescriptorDigestResponse;
}

namespace Corvane
{

class ParameterDescriptorRemapping;

/** The client's local proxy of a descriptor that lives on a server.

    Range, type, flags, unit, text length, value-group names, taper and database types come from
    memory: from the target of a remapping while one is in force, else from the copy of the server's
    descriptor read from its digest. The texts, groups and valid values of a string list come from
    the digest too, and valid values asked of the server once are kept; a remapping with a text
    converter converts texts itself. Other value-dependent questions go to the server through the
    transport, carried through the remapping on the way there and back.

    The proxy holds one reference on its root object and on each modulation source object it was
    asked for, and lets go of them when the root object is deleted, when the server says the
    descriptor changed, and at teardown.

    Any thread may ask while the client's thread applies a changed digest: what the digests fill is
    guarded by the proxy's own mutex, which is never held across a call to the server or into an
    object. Texts, tapers, type lists and remappings handed out by pointer stay valid for the
    proxy's life, also when a later digest replaces them.
*/
class RemoteParameterDescriptor : public ParameterDescriptor,
                                  public ServerMessageListener,
                                  public Object::Listener
{
public:
    /** The proxy's way to its server: the descriptor service, the client's object lookup, its
        remappings and its registry of descriptor proxies.
    */
    class Transport
    {
    public:
        virtual ~Transport() = default;

        /** Enters the proxy for server messages of its id. */
        virtual void RegisterDescriptor(int64_t descriptorId, RemoteParameterDescriptor* proxy) = 0;

        /** Forgets the proxy's id and its registration for server messages. */
        virtual void ForgetDescriptor(int64_t descriptorId, RemoteParameterDescriptor* proxy) = 0;

        /** The digest, or false when the call failed. */
        virtual bool GetDigest(int64_t descriptorId,
                               ZelmProtocolMessage::GetParameterDescriptorDigestResponse& digest) = 0;

        /** The first installed remapping whose remap-from name is this one, or null. */
        virtual std::shared_ptr<ParameterDescriptorRemapping>
        FindRemapping(const std::string& descriptorName) = 0;

        /** The client's object of an id as a counted reference, or none. */
        virtual boost::intrusive_ptr<Object> FindObject(int64_t objectId) = 0;

        /** The object id of a modulation source, or 0 when the call failed or gave none. */
        virtual int64_t GetModulationSourceObjectId(int64_t descriptorId, int32_t sourceId) = 0;

        /** False when the call failed; the list is then empty. */
        virtual bool GetValidValues(int64_t descriptorId, std::vector<Value>& values) = 0;
        virtual bool IsValidValue(int64_t descriptorId, const Value& value) = 0;
        virtual Value ConvertTextToValue(int64_t descriptorId, const std::string& text) = 0;
        virtual std::string ConvertValueToText(int64_t descriptorId, const Value& value) = 0;
        virtual int32_t GetValueGroup(int64_t descriptorId, const Value& value) = 0;
        virtual Value ConvertValueToStorage(int64_t descriptorId, const Value& value) = 0;
        virtual Value ConvertValueFromStorage(int64_t descriptorId, const Value& storedValue) = 0;
        virtual bool IsAssociatedLeafObject(int64_t descriptorId, Object* object) = 0;
    };

    /** Reads the handed digest, or fetches one when none is handed (nothing is read when that fails). */
    RemoteParameterDescriptor(
        Transport& transport, int64_t descriptorId,
        const ZelmProtocolMessage::GetParameterDescriptorDigestResponse* digest = nullptr);
    ~RemoteParameterDescriptor() override;

    Value GetMinValue() const override;
    Value GetMaxValue() const override;
    int32_t GetMinInt() const override;
    int32_t GetMaxInt() const override;
    void GetValidValues(std::vector<Value>& values) const override;
    bool AllowUndo() const override;
    bool IsValidValue(const Value& value) const override;
    ValueType GetType() const override;
    bool CanModulate() const override;
    Object* GetModulationSourceObject(int32_t sourceId) const override;
    ParameterControlTaper* GetControlTaper() const override;
    Value ConvertTextToValue(const std::string& text) const override;
    std::string ConvertValueToText(const Value& value) const override;
    int32_t GetMaxTextLength() const override;
    std::string GetUnitText() const override;
    int32_t GetValueGroup(const Value& value) const override;
    int32_t GetNumValueGroups() const override;
    const char* GetValueGroupName(int32_t index) const override;
    Value ConvertValueToStorage(const Value& value) const override;
    Value ConvertValueFromStorage(const Value& storedValue) const override;
    const int32_t* GetAssociatedDatabaseTypes() const override;
    Object* GetAssociatedRootObject() const override;
    bool IsAssociatedLeafObject(Object* object) const override;

    /** A re-read digest on parameter_descriptor_changed; other notifications are ignored. */
    void OnServerMessage(const ZelmProtocolMessage::ServerPublishMessage& message) override;

    /** Lets go of the held root object without looking at the object it is told about. */
    void ObjectDeleted(Object* object) override;

    //==============================================================================
    /** Carries a value from the client's space into the server's while a remapping is in force. */
    Value MapValueThroughRemapping(const Value& value) const;

    /** Carries a value from the server's space into the client's while a remapping is in force. */
    Value UnmapValueThroughRemapping(const Value& value) const;

    /** Replaces the stored copy and what goes with it by the digest's. */
    void ReadDigest(const ZelmProtocolMessage::GetParameterDescriptorDigestResponse& digest);

    bool HasReadDigest() const { return digestRead.load(); }
    const ParameterDescriptorRemapping* GetRemapping() const;

protected:
    /** Read under the proxy's mutex; the text stays valid for the proxy's life. */
    const char* CurrentName() const override;

private:
    /** The descriptor that answers locally: the remapping's target, else the stored copy. */
    const ParameterDescriptor& AnsweringLocked() const;
    Value MapLocked(const Value& value) const;
    Value UnmapLocked(const Value& value) const;
    void ReleaseModulationSources() const;

    /** The position of a server value in the lists kept per integer of the range, or -1. */
    int64_t IndexInRangeLocked(const Value& serverValue, size_t listSize) const;

    /** A copy of the text that lives as long as the proxy. */
    const char* KeepLocked(const std::string& text) const;

    /** Keeps what goes out of use, since a pointer to it may have been handed out. */
    void RetireLocked(std::shared_ptr<const void> going);

    Transport& transport;
    std::atomic<bool> digestRead{false};

    mutable std::mutex cacheMutex; // guards the members below
    ParameterDescriptorStorage stored;
    std::vector<std::string> stringListTexts;
    std::vector<int32_t> valueGroups;
    bool valueGroupsFilled = false;
    mutable std::vector<Value> validValues; // in the server's space
    mutable bool validValuesFilled = false;
    uint64_t digestCount = 0; // digests read, so that a fetch that raced one is not kept
    std::shared_ptr<std::vector<int32_t>> databaseTypes;
    int64_t rootObjectId = 0;
    mutable boost::intrusive_ptr<Object> rootObject;
    mutable std::map<int32_t, boost::intrusive_ptr<Object>> modulationSources;
    std::shared_ptr<ParameterDescriptorRemapping> remapping;
    std::shared_ptr<ParameterControlTaper> controlTaper;
    mutable std::set<std::string, std::less<>> keptTexts;
    std::vector<std::shared_ptr<const void>> retired;
};

} // namespace Corvane
