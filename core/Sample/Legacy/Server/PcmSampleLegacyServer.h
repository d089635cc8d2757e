#pragma once

#include "Database/SQLite/SQLiteDatabase.h"
#include "Object/ObjectTree.h"
#include "Sample/Format/SampleObjectId.h"

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Poco
{
class ThreadPool;
}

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

    One session runs at a time; the bank being uploaded carries over from one connection to the next,
    unless a connection ends in the middle of handing over data: then its unsaved bank is dropped.
    An upload is built in a staging folder of the collections folder and replaces an
    existing bank of the same number only once it has been saved completely, so an aborted or failed
    upload leaves the old bank, its files and its records as they were. A saved bank is the live one:
    no session renames, resizes or writes into it (it may still be saved again, selected and opened).

    The port takes any host without a login, so no peer may hold it for long: a connection takes the
    session only once it has sent a command, a connection that waits for the session too long is
    closed, and a session that keeps talking without sending any data ends.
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

        /** The steady clock the sessions' time limits are measured with; the framework's millisecond
            counter.
        */
        virtual int64_t GetMilliseconds();
    };

    /** The database may be null (no records are kept); so may the host. */
    PcmSampleLegacyServer(SampleBankManager& manager, SoundDatabase* database, Host* host = nullptr);

    /** Stops, waits for the connections to end and deletes an unsaved upload. */
    ~PcmSampleLegacyServer();

    /** Listens on every interface. False when the port cannot be bound. */
    bool Start(uint16_t port);

    /** Listens on one address; port 0 takes a free port (see GetPort). */
    bool Start(const Poco::Net::SocketAddress& address);

    /** Stops accepting, ends the running sessions and waits until every connection has returned. The
        caller may hold the engine root's edit lock: a session that waits for it gives up (a save that
        gave up leaves its bank in place, to be registered by the next session or the destruction).
    */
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
        endSession, // a failure or refusal was answered, or the command ends the session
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
        /** Saved and placed, and still to take the old bank's place in the manager: the server
            stopped while the save waited for the edit lock.
        */
        bool placedBankPending = false;
        bool samplesChanged = false;
        std::mutex dataMutex;

        /** The bank being uploaded; owned here until its save hands it to the manager, which may then
            remove it at any time (see UseBank).
        */
        std::unique_ptr<SampleBankBrindle> ownedBank;
        int32_t drumCount = 0;

        /** When the last reply went out, and the reply of the last command that sent data (host
            milliseconds; the session's start before any).
        */
        int64_t lastReply = 0;
        int64_t lastUpload = 0;
    };

    /** The session's bank while a command uses it, or none when it has gone. A bank the manager owns
        is found again under the manager's lock, held as long as this lives, so that nobody removes it
        meanwhile: never keep one across a wait for the peer.
    */
    struct UsedBank
    {
        std::unique_lock<std::recursive_mutex> managerLock;
        SampleBankBrindle* bank = nullptr;

        explicit operator bool() const { return bank != nullptr; }
        SampleBankBrindle* operator->() const { return bank; }
        SampleBankBrindle& operator*() const { return *bank; }
    };

    /** The engine root's edit lock for a command, when the manager has a root. The wait gives up
        once the server stops, since whoever stops it may hold the lock; the command then ends the
        session without its change.
    */
    class SessionEditLock
    {
    public:
        explicit SessionEditLock(PcmSampleLegacyServer& server);

        /** False when the wait gave up. */
        bool IsHeld() const { return !lock.has_value() || lock->IsLocked(); }

    private:
        std::optional<ObjectTree::EditLock> lock;
    };

    /** What a save writes into the database for one multisample. */
    struct MultiSampleRow
    {
        SampleObjectId id;
        std::string name;
    };

    /** A command word, the number of its arguments (-1: any, passed as the rest of the line) and
        what runs it.
    */
    struct Command
    {
        const char* word;
        int argumentCount;
        bool sendsData; // data follows it: only such a command holds off the idle-session limit
        Outcome (*run)(PcmSampleLegacyServer& server, const int32_t* numbers, const std::string& rest);
    };
    static const Command commands[];

    // Protocol.
    int ReceiveCommandLine(Poco::Net::StreamSocket& socket, char* buffer, bool inSession);
    Outcome ProcessCommand(const std::string& line);
    bool SendReply(const std::string& text);
    bool ReceiveData(int64_t byteCount);
    bool RequireVersion();
    /** Answers (unless the reply is empty) and ends the session: a peer that sent what cannot be
        taken has lost its way, whatever else it would send.
    */
    Outcome Fail(const std::string& reply);
    Outcome DataNotReceived();
    int64_t Now() { return host.GetMilliseconds(); }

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

    template <typename Count, typename Apply>
    Outcome WriteSection(int32_t size, int32_t offset, int32_t recordSize, Count count,
                         const char* completion, Apply apply);
    bool ApplyKeyZoneRecord(SampleBankBrindle& bank, int zoneIndex, const uint8_t* record);
    bool ApplyMultiSampleRecord(SampleBankBrindle& bank, int index, const uint8_t* record);
    bool ApplyDrumSampleRecord(SampleBankBrindle& bank, int drumIndex, const uint8_t* record);

    // Files, records and the hand-over of the bank.
    UsedBank UseBank();
    bool HasBank(bool allocated);
    /** HasBank, for a bank not saved yet: a saved bank is the manager's and no session changes it. */
    bool HasUnsavedBank(bool allocated);
    bool WritePrecacheFile(SampleBankBrindle& bank);
    void WriteRemapTable(SampleBankBrindle& bank, const std::string& bankFilePath);
    SampleObjectId FindMultiSampleByName(SampleBankBrindle& bank, const std::string& name, int first);
    bool StoreMultiSampleRecords(const std::vector<MultiSampleRow>& rows, RowIdSet& added, RowIdSet& changed,
                                 RowIdSet& removed);
    bool ReplaceCollectionFolder();
    bool PlaceStagedFolder(bool& placed);
    bool RegisterPlacedBank();
    void UnplaceStagedFolder();
    /** False, and the bank kept, when the server stopped while this waited for the edit lock. */
    bool DiscardBank();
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
    std::unique_ptr<Poco::ThreadPool> threads; // outlives the TCP server, which runs on it
    std::unique_ptr<Poco::Net::TCPServer> server;
    Poco::Net::ServerSocket listener;
    uint16_t port = 0;

    PcmSampleLegacyServer(const PcmSampleLegacyServer&) = delete;
    PcmSampleLegacyServer& operator=(const PcmSampleLegacyServer&) = delete;
};

/** Uploaded 16-bit PCM is stored with every little-endian word XOR-ed with the system's mask; other
    data type sizes are left as they are.
*/
void ScramblePcm(uint8_t* data, int64_t byteCount, int32_t dataTypeSize);

} // namespace Corvane
