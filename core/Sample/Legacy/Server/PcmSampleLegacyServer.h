#pragma once

#include "Database/SQLite/SQLiteDatabase.h"
#include "Sample/Format/SampleObjectId.h"

#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace Poco::Net
{
class TCPServer;
}

namespace Corvane
{

class SampleBankBrindle;
class SampleBankManager;
class SoundDatabase;

/** Accepts legacy sample banks that a computer uploads over a plain TCP line protocol: PCM data,
    sample, key-zone, multisample and drum records, then a save that converts the bank into a flat
    bank in its collection folder.

    One session runs at a time; the bank being uploaded carries over from one connection to the next.
    An upload is built in a staging folder of the collections folder and replaces an
    existing bank of the same number only once it has been saved completely, so an aborted or failed
    upload leaves the old bank, its files and its records as they were.
*/
class PcmSampleLegacyServer
{
public:
    using RowIdSet = SQLiteDatabase::RowIdSet;

    /** What the server asks of the framework around it: the sound library's listeners, the current
        performance and the held performances. The base does nothing.
    */
    class Host
    {
    public:
        virtual ~Host() = default;
        virtual void NotifySoundsAdded(const RowIdSet&) {}
        virtual void NotifySoundsChanged(const RowIdSet&) {}
        virtual void NotifySoundsRemoved(const RowIdSet&) {}

        /** Every multisample selector of the current performance selects the multisample and every
            stereo channel select goes to 0.
        */
        virtual void SetMultiSampleSelectors(const SampleObjectId&) {}

        /** The voice models of the performances held in sound transitions are rebuilt. */
        virtual void RefreshHeldPerformances() {}

        /** The sound library takes in the saved bank's collection. */
        virtual void AddSampleCollection(const SampleObjectId&) {}

        /** Where the older instrument's bank metadata files lie; the file system's internal folder. */
        virtual std::string GetInternalFolder();
    };

    /** The database may be null (no records are kept); so may the host. */
    PcmSampleLegacyServer(SampleBankManager& manager, SoundDatabase* database, Host* host = nullptr);

    /** Stops, waits for the connections to end and deletes an unsaved upload. */
    ~PcmSampleLegacyServer();

    /** Listens on every interface. False when the port cannot be bound. */
    bool Start(uint16_t port);

    /** Listens on one address; port 0 takes a free port (see GetPort). */
    bool Start(const Poco::Net::SocketAddress& address);

    /** Stops accepting, ends the running sessions and waits until every connection has returned. */
    void Stop();

    uint16_t GetPort() const { return port; }

    static constexpr uint16_t defaultPort = 9876;

    //==============================================================================
    /** The session loop of one connection. */
    void RunSession(Poco::Net::StreamSocket& socket);

private:
    friend class PcmSampleLegacyServerConnection;
    friend class PcmSampleLegacyServerConnectionFactory;
    struct ConnectionGate;

    enum class Outcome
    {
        carryOn,    // accepted, the session continues
        refused,    // a bad argument was answered; the session continues
        endSession, // a failure was answered, or the command ends the session
    };

    struct Session
    {
        std::vector<uint8_t> receiveBuffer;
        std::mutex sessionMutex;
        bool active = false;
        Poco::Net::StreamSocket* socket = nullptr;
        bool versionConfirmed = false;
        bool bankSelected = false;
        bool bankAllocated = false;
        std::string bankName;
        int32_t bankNumber = 0;
        bool ok = true;
        bool bankSaved = false;
        bool samplesChanged = false;
        std::mutex dataMutex;

        /** The bank being uploaded; owned here until its save hands it to the manager. */
        std::unique_ptr<SampleBankBrindle> ownedBank;
        SampleBankBrindle* bank = nullptr;
        int32_t drumCount = 0;
    };

    /** A command word, the number of its arguments (-1: any, passed as the rest of the line) and
        what runs it.
    */
    struct Command
    {
        const char* word;
        int argumentCount;
        Outcome (*run)(PcmSampleLegacyServer& server, const int32_t* numbers, const std::string& rest);
    };
    static const Command commands[];

    // Protocol.
    Outcome ProcessCommand(const std::string& line);
    bool SendReply(const std::string& text);
    bool ReceiveData(int64_t byteCount);
    bool RequireVersion();
    Outcome Fail(const std::string& reply);
    Outcome Refuse(const std::string& reply);

    // Bank commands.
    Outcome Version(int32_t version);
    Outcome SelectBank(int32_t number, int32_t ramFlag);
    Outcome SetName(const std::string& text);
    Outcome Allocate(int32_t sampleBytes, int32_t keyZoneBytes, int32_t multiSampleBytes, int32_t drumBytes);
    Outcome WritePcm(int32_t length, int32_t offset, int32_t fileIndex, int32_t dataTypeSize,
                     int32_t totalSize);
    Outcome WriteSampleSection(int32_t size, int32_t offset);
    Outcome WriteKeyZoneSection(int32_t size, int32_t offset);
    Outcome WriteMultiSampleSection(int32_t size, int32_t offset);
    Outcome WriteDrumSampleSection(int32_t size, int32_t offset);
    Outcome SelectMultiSample(int32_t index);
    Outcome Save();
    Outcome Quit();
    Outcome Done();

    template <typename Apply>
    Outcome WriteSection(int32_t size, int32_t offset, int32_t recordSize, int32_t recordCount,
                         const char* completion, Apply apply);
    bool ApplyKeyZoneRecord(int zoneIndex, const uint8_t* record);
    bool ApplyMultiSampleRecord(int index, const uint8_t* record);
    bool ApplyDrumSampleRecord(int drumIndex, const uint8_t* record);

    // Files, records and the hand-over of the bank.
    bool WritePrecacheFile();
    void WriteRemapTable(const std::string& bankFilePath);
    SampleObjectId FindMultiSampleByName(const std::string& name, int first);
    bool StoreMultiSampleRecords(RowIdSet& added, RowIdSet& changed, RowIdSet& removed);
    bool ReplaceCollectionFolder();
    void DiscardBank();
    std::string GetCollectionFolder() const;
    std::string GetStagingFolder() const;
    std::string GetBankFilePath() const;
    SampleObjectId GetBankId() const;

    SampleBankManager& manager;
    SoundDatabase* database;
    Host defaultHost;
    Host& host;
    Session session;
    std::shared_ptr<ConnectionGate> gate;
    std::unique_ptr<Poco::Net::TCPServer> server;
    uint16_t port = 0;

    PcmSampleLegacyServer(const PcmSampleLegacyServer&) = delete;
    PcmSampleLegacyServer& operator=(const PcmSampleLegacyServer&) = delete;
};

/** Uploaded 16-bit PCM is stored with every little-endian word XOR-ed with the system's mask; other
    data type sizes are left as they are.
*/
void ScramblePcm(uint8_t* data, int64_t byteCount, int32_t dataTypeSize);

} // namespace Corvane
