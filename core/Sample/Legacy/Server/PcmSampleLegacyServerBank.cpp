// The bank commands of the legacy sample server: selecting, sizing and filling the uploaded bank.

#include "Sample/Legacy/Server/PcmSampleLegacyServer.h"

#include "Sample/Format/MonolithicPcmFile.h"
#include "Sample/Format/PcmScrambling.h"
#include "Sample/Legacy/Model/CleanLegacyName.h"
#include "Sample/Legacy/Model/SampleBankBrindle.h"
#include "Sample/SampleBankManager.h"

#include <google/protobuf/stubs/common.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <string_view>

namespace Corvane
{

namespace
{
// The protocol's sizes and offsets are checked against these record sizes, so a section or
// allocation is always a whole number of the model's records.
constexpr int32_t sampleRecordSize = SampleBrindle::recordSize;
constexpr int32_t keyZoneRecordSize = MultiSampleKeyZoneBrindle::recordSize;
constexpr int32_t multiSampleRecordSize = MultiSampleBrindle::recordSize;
// Drum records are sized by the key-zone class: each drum record fills one key zone and one
// multisample at the end of their lists.
constexpr int32_t drumRecordSize = MultiSampleKeyZoneBrindle::drumRecordSize;

// Records index samples and key zones with 16 bits: larger banks cannot be addressed.
constexpr int64_t maxListSize = 65536;

// The flat bank keeps 8 bits of a PCM file index.
constexpr int32_t maxPcmFileIndex = 255;

// PCM arrives in pieces of this size, so that no announced length is allocated at once.
constexpr int64_t pcmPieceSize = 1 << 20;

// Ids keep 16 bits of a bank number: a larger one would name another bank's files and rows.
constexpr int32_t maxBankNumber = 0xFFFF;

// Where a multisample or drum record keeps its 24 name bytes.
constexpr int nameOffset = 4;
// The raw name field of a record; CleanLegacyName turns these 24 bytes into the name before it is
// checked.
constexpr int messageNameSize = 24;

/** Whether the text is well-formed UTF-8, as a text field of a message must be (no overlong forms,
    surrogates or code points above U+10FFFF; zero bytes are characters like any other).
*/
bool IsValidUtf8(std::string_view text)
{
    // Uses protobuf's UTF-8 check, the same rule its message text fields are held to.
    return google::protobuf::internal::IsStructurallyValidUTF8(text.data(), static_cast<int>(text.size()));
}

/** Names reach the database and every client as text: a record whose name is no text cannot be taken. */
bool HasTextName(const uint8_t* record)
{
    // The name is cleaned first, so the check covers the text that is actually stored, not the raw
    // bytes.
    return IsValidUtf8(
        CleanLegacyName(std::string(reinterpret_cast<const char*>(record) + nameOffset, messageNameSize)));
}
} // namespace

// Works in place on the receive buffer, one piece at a time, before the piece is written to the
// PCM file.
void ScramblePcm(uint8_t* data, int64_t byteCount, int32_t dataTypeSize)
{
    // Only 16-bit data is scrambled; other sizes are stored exactly as received.
    if (dataTypeSize != 2)
        return;
    // The loop stops before a lone trailing byte, so an odd byte count leaves its last byte
    // unchanged.
    for (int64_t i = 0; i + 1 < byteCount; i += 2)
    {
        // The mask's low byte goes to the even byte and its high byte to the odd one, which
        // matches a little-endian 16-bit word.
        data[i] ^= static_cast<uint8_t>(pcmScrambleMask & 0xFF);
        data[i + 1] ^= static_cast<uint8_t>(pcmScrambleMask >> 8);
    }
}

//==============================================================================
PcmSampleLegacyServer::Outcome PcmSampleLegacyServer::SelectBank(int32_t number, int32_t ramFlag)
{
    // Both checks run before the current upload is touched, so a refused selection leaves an
    // unsaved bank as it was.
    if (ramFlag == 0)
        return Fail("511 RAM Bank not supported");
    if (number < 0 || number > maxBankNumber)
        return Fail("500 Error");

    // An unsaved upload goes; a bank saved before, and any bank already of this number, stay
    // until the new upload has been saved.
    if (session.ownedBank != nullptr && !DiscardBank())
        return Fail("");
    // Flags are reset before the new bank exists, so a later command sees a selected bank that is
    // not yet allocated or saved.
    session.bankNumber = number;
    session.bankSaved = false;
    session.bankSelected = true;
    session.bankAllocated = false;
    session.drumCount = 0;

    // The number fits in 16 bits because of the range check above.
    session.ownedBank =
        std::make_unique<SampleBankBrindle>(manager.GetContext(), static_cast<uint16_t>(number));
    // The session's name carries over, so a bank selected after SetName on an earlier bank starts
    // with that earlier name.
    session.ownedBank->SetName(session.bankName);
    // Whatever an earlier aborted upload left in the staging folder is removed, so none of its PCM
    // files end up saved with this bank; a removal error is ignored.
    const std::string staging = GetStagingFolder();
    std::error_code ignored;
    if (!staging.empty())
        std::filesystem::remove_all(staging, ignored);
    session.ownedBank->SetLocation(staging);
    return SendReply("200 OK") ? Outcome::carryOn : Outcome::endSession;
}

// Needs an unsaved bank but not an allocated one, so the name can come before or after Allocate.
PcmSampleLegacyServer::Outcome PcmSampleLegacyServer::SetName(const std::string& text)
{
    if (!HasUnsavedBank(false))
        return Fail("510 Commands Out Of Order");
    // The name goes into every record of the bank, which reach clients as text: a name that is none
    // ends the session, as a record's does, so that nothing sent after it is saved.
    if (!IsValidUtf8(text))
        return Fail("500 Error");
    // The name is kept in the session even when UseBank finds no bank, and PCM files written later
    // take it from here.
    session.bankName = text;
    if (UsedBank bank = UseBank())
        bank->SetName(text);
    return SendReply("200 OK") ? Outcome::carryOn : Outcome::endSession;
}

// The four sizes are byte counts of the sample, key-zone, multisample and drum sections, and each
// must be a whole number of records.
PcmSampleLegacyServer::Outcome PcmSampleLegacyServer::Allocate(int32_t sampleBytes, int32_t keyZoneBytes,
                                                               int32_t multiSampleBytes, int32_t drumBytes)
{
    if (!HasUnsavedBank(false))
        return Fail("510 Commands Out Of Order");
    if (sampleBytes < 0 || keyZoneBytes < 0 || multiSampleBytes < 0 || drumBytes < 0)
        return Fail("500 Error");
    if (sampleBytes % sampleRecordSize != 0 || keyZoneBytes % keyZoneRecordSize != 0 ||
        multiSampleBytes % multiSampleRecordSize != 0 || drumBytes % drumRecordSize != 0)
        return Fail("503 Size not integral multiple of data type");
    // Drums add to the key-zone and multisample lists. For example, 10 key-zone records plus 2
    // drum records give 12 key zones, and the drums take the last two, 10 and 11.
    const int64_t drums = drumBytes / drumRecordSize;
    const int64_t samples = sampleBytes / sampleRecordSize;
    const int64_t keyZones = keyZoneBytes / keyZoneRecordSize + drums;
    const int64_t multiSamples = multiSampleBytes / multiSampleRecordSize + drums;
    // The limit is checked on the totals including drums, so the later int casts and 16-bit record
    // indices cannot overflow.
    if (samples > maxListSize || keyZones > maxListSize || multiSamples > maxListSize)
        return Fail("513 Data Size Too Large");

    // The resize runs under the edit lock and then the data mutex, in that order. The lock scope
    // ends before the reply, so no lock is held while the peer is answered.
    bool resized = false;
    {
        const SessionEditLock editLock(*this);
        // The server is stopping, so the session ends with no reply and the bank keeps its old
        // size.
        if (!editLock.IsHeld())
            return Fail("");
        std::lock_guard lock(session.dataMutex);
        if (UsedBank bank = UseBank())
        {
            session.drumCount = static_cast<int32_t>(drums);
            resized = bank->Resize(static_cast<int>(multiSamples), static_cast<int>(keyZones),
                                   static_cast<int>(samples));
        }
    }
    // Covers both a bank that has gone and a resize the bank refused.
    if (!resized)
        return Fail("510 Commands Out Of Order");
    session.bankAllocated = true;
    return SendReply("200 OK") ? Outcome::carryOn : Outcome::endSession;
}

//==============================================================================
PcmSampleLegacyServer::Outcome PcmSampleLegacyServer::WritePcm(int32_t length, int32_t offset,
                                                               int32_t fileIndex, int32_t dataTypeSize,
                                                               int32_t totalSize)
{
    // PCM can be written only after Allocate, and never into a saved bank.
    if (!HasUnsavedBank(true))
        return Fail("510 Commands Out Of Order");
    if (length <= 0 || offset < 0 || dataTypeSize <= 0 || fileIndex < 0 || fileIndex > maxPcmFileIndex)
        return Fail("500 Error");
    if (length % dataTypeSize != 0)
        return Fail("503 Size not integral multiple of data type");
    // The end is computed in 64 bits, so offset plus length cannot wrap around before it is
    // compared.
    const int64_t end = static_cast<int64_t>(offset) + length;
    if (end > std::numeric_limits<int32_t>::max() || end > totalSize)
        return Fail("501 Image too large");
    // The 200 reply is what tells the peer to start sending the data.
    if (!SendReply("200 OK"))
        return Outcome::endSession;

    // Only the folder is taken under the bank lock, which is released before the long wait for
    // data.
    std::string folder;
    if (UsedBank bank = UseBank())
        folder = bank->GetLocation();
    if (folder.empty())
        return Fail("512 File Write Error");
    MonolithicPcmFile file(folder, session.bankName, 0, static_cast<uint16_t>(session.bankNumber),
                           static_cast<uint32_t>(fileIndex), totalSize);
    // Offset 0 starts the file afresh with its header; a later piece opens the existing file just
    // past the header at its offset.
    const bool opened =
        offset == 0 ? file.WriteHeader(false) : file.OpenAt(MonolithicPcmFile::headerSize + offset);
    if (!opened)
        return Fail("512 File Write Error");

    bool written = true;
    // Data arrives in pieces of at most 1 MiB. A failed write does not stop the loop, so every
    // announced byte is still read and the stream stays in step before the 512 reply.
    for (int64_t done = 0; done < length;)
    {
        const int64_t piece = std::min<int64_t>(pcmPieceSize, length - done);
        if (!ReceiveData(piece))
            return DataNotReceived();
        ScramblePcm(session.receiveBuffer.data(), piece, dataTypeSize);
        written = written && file.GetStream().WriteRaw(session.receiveBuffer.data(), static_cast<int>(piece));
        done += piece;
    }

    // The last piece completes the file: it must be on the storage before the bank is saved.
    const bool last = end == totalSize;
    // A piece whose end reaches totalSize completes the file; pieces that arrive out of order are
    // not tracked.
    if (last)
    {
        file.WriteObjectInfo();
        written = file.GetStream().Sync() && written;
    }
    if (!file.GetStream().Close() || !written)
        return Fail("512 File Write Error");
    if (last)
    {
        UsedBank bank = UseBank();
        if (!bank)
            return Fail("512 File Write Error");
        // The bank reopens the finished file so that it reads the completed data, not a handle
        // opened before it was done.
        bank->EnsurePcmFileIndex(fileIndex);
        bank->ClosePcmFile(fileIndex);
        bank->OpenPcmFile(fileIndex);
    }
    return SendReply("201 PCM image update complete") ? Outcome::carryOn : Outcome::endSession;
}

//==============================================================================
template <typename Count, typename Apply>
PcmSampleLegacyServer::Outcome PcmSampleLegacyServer::WriteSection(int32_t size, int32_t offset,
                                                                   int32_t recordSize, Count count,
                                                                   const char* completion, Apply apply)
{
    // Shared by the four record sections: checks the range, answers 200, receives the bytes and
    // then applies each record through apply.
    if (!HasUnsavedBank(true))
        return Fail("510 Commands Out Of Order");
    if (size <= 0 || offset < 0)
        return Fail("500 Error");
    if (size % recordSize != 0)
        return Fail("503 Size not integral multiple of data type");
    if (offset % recordSize != 0)
        return Fail("504 Offset not integral multiple of data type");
    // For example, with 4 records in the section, an offset of 2 records and a size of 3 records
    // give 2 plus 3, which is 5 and more than 4, so the reply is 513.
    const int32_t first = offset / recordSize;
    const int32_t records = size / recordSize;
    int32_t recordCount = 0;
    if (UsedBank bank = UseBank())
        recordCount = count(*bank);
    if (records > recordCount)
        return Fail("513 Data Size Too Large");
    if (first >= recordCount)
        return Fail("502 Offset into section too large");
    // Records that would run past the section's end have no element to go to.
    if (static_cast<int64_t>(first) + records > recordCount)
        return Fail("513 Data Size Too Large");
    if (!SendReply("200 OK"))
        return Outcome::endSession;
    if (!ReceiveData(size))
        return DataNotReceived();

    // The bank is looked for again: while the data came in, it may have gone or been re-sized.
    UsedBank bank = UseBank();
    if (!bank || static_cast<int64_t>(first) + records > count(*bank))
        return Fail("500 Error");
    // A record that fails stops the loop, but records applied before it stay in the bank; the
    // failure ends the session.
    for (int32_t i = 0; i < records; ++i)
        if (!apply(*bank, first + i, session.receiveBuffer.data() + static_cast<size_t>(i) * recordSize))
            return Fail("500 Error");
    // The manager lock is released before the reply goes out to the peer.
    bank = {};
    return SendReply(completion) ? Outcome::carryOn : Outcome::endSession;
}

PcmSampleLegacyServer::Outcome PcmSampleLegacyServer::WriteSampleSection(int32_t size, int32_t offset)
{
    // A write at offset 0 starts a new pass over the samples, so samples that have their own data
    // drop their start caches before the new records arrive.
    if (offset == 0 && HasUnsavedBank(true))
        if (UsedBank bank = UseBank())
            for (int i = 0; i < bank->GetNumSamples(); ++i)
                if (!bank->GetSampleBrindle(i)->HasLinkedSample())
                    bank->GetSampleBrindle(i)->GetOwnDataSource().ClearStartCaches();

    return WriteSection(
        size, offset, sampleRecordSize, [](SampleBankBrindle& bank) { return bank.GetNumSamples(); },
        "202 CSample image update complete",
        [this](SampleBankBrindle& bank, int index, const uint8_t* record)
        {
            // This mark makes Done rebuild the held performances.
            session.samplesChanged = true;
            return bank.GetSampleBrindle(index)->ReadRecord(record, bank);
        });
}

// Zones are placed by the multisamples that claim them, so the multisample section must come
// before this one.
PcmSampleLegacyServer::Outcome PcmSampleLegacyServer::WriteKeyZoneSection(int32_t size, int32_t offset)
{
    return WriteSection(
        size, offset, keyZoneRecordSize, [](SampleBankBrindle& bank) { return bank.GetNumKeyZones(); },
        "203 CSample keyZone image update complete",
        [this](SampleBankBrindle& bank, int index, const uint8_t* record)
        { return ApplyKeyZoneRecord(bank, index, record); });
}

PcmSampleLegacyServer::Outcome PcmSampleLegacyServer::WriteMultiSampleSection(int32_t size, int32_t offset)
{
    return WriteSection(
        size, offset, multiSampleRecordSize,
        [](SampleBankBrindle& bank) { return bank.GetNumMultiSamples(); },
        "204 CMultisample image update complete",
        [this](SampleBankBrindle& bank, int index, const uint8_t* record)
        { return ApplyMultiSampleRecord(bank, index, record); });
}

// The drum section is bounded by the drum count from Allocate, not by the length of a bank list.
PcmSampleLegacyServer::Outcome PcmSampleLegacyServer::WriteDrumSampleSection(int32_t size, int32_t offset)
{
    return WriteSection(
        size, offset, drumRecordSize, [this](SampleBankBrindle&) { return session.drumCount; },
        "205 CDrum sample image update complete",
        [this](SampleBankBrindle& bank, int index, const uint8_t* record)
        { return ApplyDrumSampleRecord(bank, index, record); });
}

// Returns false for a zone that no multisample covers, which ends the session.
bool PcmSampleLegacyServer::ApplyKeyZoneRecord(SampleBankBrindle& bank, int zoneIndex, const uint8_t* record)
{
    MultiSampleKeyZoneBrindle* zone = bank.GetKeyZoneBrindle(zoneIndex);
    if (!zone->ReadRecord(record, bank))
        return false;
    for (int m = 0; m < bank.GetNumMultiSamples(); ++m)
    {
        const MultiSampleBrindle& multiSample = *bank.GetMultiSampleBrindle(m);
        // Only the first multisample whose range contains the zone is used.
        const int first = multiSample.firstZone;
        if (zoneIndex < first || zoneIndex >= first + multiSample.zoneCount)
            continue;
        // A first zone starts at key 0 and every other zone starts one key above the previous
        // zone's top. The next zone is updated too, so the ranges stay contiguous whatever order
        // zones arrive in.
        zone->bottomKey = zoneIndex == first ? 0 : bank.GetKeyZoneBrindle(zoneIndex - 1)->GetTopKey() + 1;
        if (zoneIndex + 1 < first + multiSample.zoneCount)
            if (auto* next = bank.GetKeyZoneBrindle(zoneIndex + 1))
                next->bottomKey = zone->GetTopKey() + 1;
        return true;
    }
    return false;
}

// The record is read into a probe first, so a zone range past the key-zone list is refused before
// the bank's multisample changes.
bool PcmSampleLegacyServer::ApplyMultiSampleRecord(SampleBankBrindle& bank, int index, const uint8_t* record)
{
    if (!HasTextName(record))
        return false;
    MultiSampleBrindle probe(bank, index);
    probe.ReadRecord(record);
    const int keyZones = bank.GetNumKeyZones();
    if (probe.firstZone > keyZones || probe.firstZone + probe.zoneCount > keyZones)
        return false;
    bank.GetMultiSampleBrindle(index)->ReadRecord(record);
    return true;
}

// Drum i maps to the i-th of the last drumCount entries. With 12 key zones and 2 drums, drum 1
// goes to zone 11.
bool PcmSampleLegacyServer::ApplyDrumSampleRecord(SampleBankBrindle& bank, int drumIndex,
                                                  const uint8_t* record)
{
    if (!HasTextName(record))
        return false;
    const int zoneIndex = bank.GetNumKeyZones() - session.drumCount + drumIndex;
    const int multiSampleIndex = bank.GetNumMultiSamples() - session.drumCount + drumIndex;
    MultiSampleKeyZoneBrindle* zone = bank.GetKeyZoneBrindle(zoneIndex);
    MultiSampleBrindle* multiSample = bank.GetMultiSampleBrindle(multiSampleIndex);
    if (zone == nullptr || multiSample == nullptr || !zone->ReadDrumRecord(record, bank))
        return false;
    multiSample->ReadDrumRecord(record, static_cast<uint16_t>(zoneIndex));
    return true;
}

//==============================================================================
PcmSampleLegacyServer::Outcome PcmSampleLegacyServer::SelectMultiSample(int32_t index)
{
    // Unlike the write commands, this also works on a saved bank.
    if (!HasBank(true))
        return Fail("510 Commands Out Of Order");
    SampleObjectId id;
    {
        // The id is taken under the manager's lock, the selectors are set under the edit lock alone:
        // the manager's banks are removed under the edit lock, so it comes first wherever both are held.
        UsedBank bank = UseBank();
        // A bank removed since the check above is as gone as one that never was.
        if (!bank)
            return Fail("510 Commands Out Of Order");
        if (index < 0 || index >= bank->GetNumMultiSamples())
            return Fail("500 Error");
        id = bank->GetMultiSample(index)->GetObjectId();
    }
    {
        const SessionEditLock editLock(*this);
        if (!editLock.IsHeld())
            return Fail("");
        host.SetMultiSampleSelectors(id);
    }
    return SendReply("200 OK") ? Outcome::carryOn : Outcome::endSession;
}

// An unsaved bank is discarded. A saved one is opened by the manager from its bank file, and the
// library takes its collection.
PcmSampleLegacyServer::Outcome PcmSampleLegacyServer::Quit()
{
    if (HasBank(true))
    {
        if (!session.bankSaved)
        {
            if (!DiscardBank())
                return Fail("");
        }
        else
        {
            const SampleObjectId bankId = GetBankId();
            const std::string bankFile = GetBankFilePath();
            const SessionEditLock editLock(*this);
            if (!editLock.IsHeld())
                return Fail("");
            if (manager.OpenBankFile(bankFile))
                host.AddSampleCollection(bankId);
        }
    }
    // The number and name stay, but any further command needs a new SelectBank.
    session.bankSelected = false;
    session.bankAllocated = false;
    session.bankSaved = false;
    return SendReply("225 Quit complete") ? Outcome::carryOn : Outcome::endSession;
}

// The reply's result is ignored because the session ends whatever happens. The held performances
// are rebuilt only if sample records changed and the edit lock was obtained.
PcmSampleLegacyServer::Outcome PcmSampleLegacyServer::Done()
{
    session.active = false;
    SendReply(session.ok ? "220 Session complete" : "520 Session complete with errors");
    if (session.samplesChanged)
    {
        const SessionEditLock editLock(*this);
        if (editLock.IsHeld())
            host.RefreshHeldPerformances();
    }
    return Outcome::endSession;
}

} // namespace Corvane
