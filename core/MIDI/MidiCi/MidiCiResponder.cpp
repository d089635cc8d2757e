/*
 * Checks each received MIDI-CI message in a fixed order before acting on it: it must be MIDI-CI,
 * long enough for its kind, not from the own MUID, and sent to the own MUID or to broadcast. It
 * then dispatches on the second sub-ID to one answer helper per kind. Discovery and Invalidate
 * MUID change the device manager's tables, and Property Exchange inquiries are put to the current
 * product, with a 404 record built here when the product is absent or declines. Every reply is
 * appended to one vector, in the order the helpers produce them.
 */
#include "MIDI/MidiCi/MidiCiResponder.h"

#include "Engine/EngineContext.h"
#include "MIDI/Message/MidiCiMessage.h"
#include "MIDI/MidiCi/MidiCiDeviceManager.h"
#include "MIDI/MidiCi/PropertyExchange.h"
#include "MIDI/MidiCi/PropertyExchangeHeaders.h"
#include "Object/Product/ProductBase.h"

#include <algorithm>

namespace Corvane::Midi::MidiCi
{

namespace
{

// Kinds not listed only need the common header; ProcessMessage then ignores them in its switch.
int32_t MinimumLength(uint8_t subId2)
{
    switch (subId2)
    {
    case SubId2::propertyExchangeCapabilities:
        return minimumCapabilitiesInquiry;
    case SubId2::getPropertyData:
    case SubId2::setPropertyData:
    case SubId2::subscription:
        return minimumPropertyExchange;
    case SubId2::invalidateMuid:
        return minimumInvalidateMuid;
    case SubId2::discovery:
    case SubId2::replyToDiscovery:
        return minimumDiscovery;
    default:
        return minimumHeaderMessage;
    }
}

/** The inquiry's request ID as a reply may carry it: a data byte, or the reply would end the SysEx. */
uint8_t RequestIdOf(const PropertyExchangeRecord& inquiry)
{
    return inquiry.requestId & 0x7F;
}

// A single-chunk 404 reply from the own MUID to the requester, used whenever there is no product
// or the product declines.
PropertyExchangeRecord NotFound(uint8_t subId2, int32_t ownMuid, int32_t requester)
{
    PropertyExchangeRecord record;
    Corvane::MidiCi::InitMessageHeader(record, subId2, ownMuid, requester);
    record.SetHeader(BuildReplyHeader(404));
    SetChunkNumbers(record, 1, 1);
    return record;
}

// Values above broadcastMuid become broadcastMuid, so the cast to int32 never carries a value past
// it. Chunk numbers are left to the caller.
PropertyExchangeRecord FromProductReply(const PropertyExchangeReply& reply, uint8_t subId2)
{
    PropertyExchangeRecord record;
    Corvane::MidiCi::InitMessageHeader(
        record, subId2, static_cast<int32_t>(std::min<uint32_t>(reply.sourceMuid, broadcastMuid)),
        static_cast<int32_t>(std::min<uint32_t>(reply.destinationMuid, broadcastMuid)));
    record.SetHeader(reply.header);
    record.SetBody(reply.body);
    return record;
}

// Copies identityBlockSize bytes that start right after the header; it is only called after
// ProcessMessage has checked the length against minimumDiscovery.
RemoteDevice SenderOf(const uint8_t* bytes)
{
    RemoteDevice sender;
    std::copy(bytes + headerSize, bytes + headerSize + identityBlockSize, sender.identityBlock.begin());
    return sender;
}

void AnswerCapabilities(const uint8_t* bytes, int32_t source, MIDI_CI_DeviceManager& manager,
                        std::vector<MidiMessage>& replies)
{
    // Only a device already recorded by Discovery, with a nonzero manufacturer ID, gets an answer;
    // any other inquirer gets none.
    RemoteDevice* inquirer = manager.FindRemoteDevice(source);
    if (inquirer == nullptr || GetManufacturerId(inquirer->identityBlock) == 0)
        return;
    // Stores the inquirer's count of simultaneous requests in its record, then replies with the
    // own count masked to a data byte.
    inquirer->identity.simultaneousRequests = bytes[headerSize];
    uint8_t reply[minimumCapabilitiesInquiry];
    WriteMessageHeader(reply, SubId2::replyToPropertyExchangeCapabilities, manager.GetMuid(), source);
    reply[headerSize] = static_cast<uint8_t>(manager.GetOwnDevice().identity.simultaneousRequests & 0x7F);
    replies.push_back(MidiMessage::CreateSysEx(reply, minimumCapabilitiesInquiry));
}

void AnswerGet(const PropertyExchangeRecord& inquiry, EngineContext* context, MIDI_CI_DeviceManager& manager,
               std::vector<MidiMessage>& replies)
{
    const int32_t requester = inquiry.GetSourceMuid();
    const RequestHeader request = ParseRequestHeader(inquiry.headerData);
    PropertyExchangeReplies produced;
    ProductBase* product = ProductBase::GetCurrentProduct();
    std::vector<PropertyExchangeRecord> records;
    if (product != nullptr && product->HandlePropertyExchangeGet({request.resource, request.resId}, context,
                                                                 produced, static_cast<uint32_t>(requester)))
    {
        // Each product reply becomes one chunk of the answer.
        for (const PropertyExchangeReply& reply : produced)
            records.push_back(FromProductReply(reply, SubId2::replyToGetPropertyData));
    }
    else
        records.push_back(NotFound(SubId2::replyToGetPropertyData, manager.GetMuid(), requester));

    // Chunks are numbered 1 to count out of count; for example, three product replies go out as
    // 1/3, 2/3 and 3/3, all carrying the inquiry's request ID. If the product accepts but produces
    // no replies, nothing is sent.
    const auto count = static_cast<int32_t>(records.size());
    for (int32_t i = 0; i < count; ++i)
    {
        PropertyExchangeRecord& record = records[static_cast<size_t>(i)];
        SetChunkNumbers(record, count, i + 1);
        record.requestId = RequestIdOf(inquiry);
        replies.push_back(BuildPropertyExchangeSysEx(record));
    }
}

void AnswerSet(const PropertyExchangeRecord& inquiry, MIDI_CI_DeviceManager& manager,
               std::vector<MidiMessage>& replies)
{
    // Properties are not stored: every Set is refused.
    PropertyExchangeRecord record =
        NotFound(SubId2::replyToSetPropertyData, manager.GetMuid(), inquiry.GetSourceMuid());
    // Even the refusal carries an empty JSON object as its body.
    record.SetBody("{}");
    record.requestId = RequestIdOf(inquiry);
    replies.push_back(BuildPropertyExchangeSysEx(record));
}

void AnswerSubscription(const PropertyExchangeRecord& inquiry, EngineContext* context,
                        MIDI_CI_DeviceManager& manager, std::vector<MidiMessage>& replies)
{
    const int32_t requester = inquiry.GetSourceMuid();
    const RequestHeader request = ParseRequestHeader(inquiry.headerData);
    // Both fields fall back to empty text when the header lacks them.
    const std::string command = ExtractJsonString(inquiry.headerData, "command", {});
    const std::string subscribeId = ExtractJsonString(inquiry.headerData, "subscribeId", {});
    PropertyExchangeReply reply;
    ProductBase* product = ProductBase::GetCurrentProduct();
    PropertyExchangeRecord record;
    if (product != nullptr &&
        product->HandlePropertyExchangeSubscription({request.resource, request.resId}, command, subscribeId,
                                                    context, reply, static_cast<uint32_t>(requester)))
        record = FromProductReply(reply, SubId2::replyToSubscription);
    else
        record = NotFound(SubId2::replyToSubscription, manager.GetMuid(), requester);
    // A subscription answer is always a single chunk, including one built from the product's
    // reply.
    SetChunkNumbers(record, 1, 1);
    record.requestId = RequestIdOf(inquiry);
    replies.push_back(BuildPropertyExchangeSysEx(record));
}

void AnswerDiscovery(const uint8_t* bytes, int32_t source, EngineContext* context,
                     MIDI_CI_DeviceManager& manager, std::vector<MidiMessage>& replies)
{
    // A sender that was already known gets no Discovery reply here; HandleDiscovery has already
    // queued an Invalidate MUID for it.
    if (!HandleDiscovery(replies, manager, source, SenderOf(bytes)))
        return;
    ProductBase* product = ProductBase::GetCurrentProduct();
    std::vector<uint8_t> reply;
    // The new sender stays recorded even when there is no product or the product builds no reply.
    if (product != nullptr && product->BuildDiscoveryReply(context, reply, static_cast<uint32_t>(source)))
        replies.push_back(MidiMessage::CreateSysEx(reply.data(), static_cast<int32_t>(reply.size())));
}

} // namespace

std::vector<MidiMessage> ProcessMessage(const uint8_t* bytes, int32_t length, EngineContext* context,
                                        MIDI_CI_DeviceManager& manager)
{
    std::vector<MidiMessage> replies;
    if (!IsMidiCiMessage(bytes, length))
        return replies;
    const uint8_t kind = bytes[subId2Offset];
    if (length < MinimumLength(kind))
        return replies;

    // Both MUIDs are read only after the length check for the kind has passed.
    const int32_t source = DecodeMuid(bytes + sourceMuidOffset);
    const int32_t destination = DecodeMuid(bytes + destinationMuidOffset);
    // Drops the system's own messages echoed back, and messages addressed to some other device.
    if (source == manager.GetMuid() || (destination != manager.GetMuid() && destination != broadcastMuid))
        return replies;

    switch (kind)
    {
    case SubId2::propertyExchangeCapabilities:
        AnswerCapabilities(bytes, source, manager, replies);
        break;
    case SubId2::getPropertyData:
    case SubId2::setPropertyData:
    case SubId2::subscription:
    {
        PropertyExchangeRecord inquiry;
        // An inquiry that fails to parse gets no reply at all.
        if (!ParsePropertyExchangeMessage(bytes, length, inquiry))
            break;
        if (kind == SubId2::getPropertyData)
            AnswerGet(inquiry, context, manager, replies);
        else if (kind == SubId2::setPropertyData)
            AnswerSet(inquiry, manager, replies);
        else
            AnswerSubscription(inquiry, context, manager, replies);
        break;
    }
    case SubId2::discovery:
        AnswerDiscovery(bytes, source, context, manager, replies);
        break;
    case SubId2::replyToDiscovery:
        // A Reply to Discovery only records the sender; it is never answered.
        HandleDiscovery(replies, manager, source, SenderOf(bytes));
        break;
    case SubId2::invalidateMuid:
    {
        const int32_t target = DecodeMuid(bytes + headerSize);
        // When the own MUID is invalidated, a new one is drawn; GenerateMuid avoids the MUIDs of
        // the remote devices. Any other target is dropped from the remote table, and an unknown
        // target changes nothing.
        if (target == manager.GetMuid())
            manager.GenerateMuid();
        else
            manager.RemoveRemoteDevice(target);
        break;
    }
    default:
        break;
    }
    return replies;
}

} // namespace Corvane::Midi::MidiCi
