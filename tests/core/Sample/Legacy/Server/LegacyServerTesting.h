#pragma once

// A legacy sample server on a free loopback port, over a real bank manager, a real sound database
// and a storage root in a temporary folder, and a client that talks to it line by line.

#include "../../SampleBankTesting.h"
#include "../LegacyRecordBuilder.h"
#include "API/Server/Server.h"
#include "Database/SoundDatabase/SoundDatabase.h"
#include "EngineStyleThread.h"
#include "Sample/Legacy/Server/PcmSampleLegacyServer.h"
#include "Sample/SampleBankManager.h"
#include "TempFolder.h"

#include <Poco/Net/StreamSocket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>

namespace LegacyTesting
{

class RootedServices : public SampleTesting::TestServices
{
public:
    explicit RootedServices(std::string folder)
        : collections(std::move(folder))
    {
    }
    std::string GetCollectionsFolder() override { return collections; }

    std::string GetCollectionFolder(const Corvane::SampleObjectId& id) override
    {
        if (armed.exchange(false))
            folderAsked.set_value();
        return SampleBankServices::GetCollectionFolder(id);
    }

    /** The next time a session asks for a collection folder (as a save places its bank, or a QUIT
        opens it, right before it takes the edit lock), WaitForCollectionFolder returns.
    */
    void ArmCollectionFolder()
    {
        folderAsked = std::promise<void>();
        armed.store(true);
    }

    /** Waits up to a minute, only to catch a hang. */
    bool WaitForCollectionFolder()
    {
        return folderAsked.get_future().wait_for(std::chrono::minutes(1)) == std::future_status::ready;
    }

private:
    std::string collections;
    std::atomic<bool> armed{false};
    std::promise<void> folderAsked;
};

/** The framework's server as the legacy server's host, over an engine root of its own, recording
    what it is asked; only the internal folder and the clock are the test's.
*/
class RecordingHost : public Corvane::Server
{
public:
    using RowIdSet = Corvane::PcmSampleLegacyServer::RowIdSet;

    RecordingHost(std::string folder, Corvane::EngineContext* root)
        : Server(root, "_zelm-synth._tcp")
        , internal(std::move(folder))
    {
    }
    void NotifySoundsAdded(const RowIdSet& rows) override
    {
        Record(added, rows);
        Server::NotifySoundsAdded(rows);
    }
    void NotifySoundsChanged(const RowIdSet& rows) override
    {
        Record(changed, rows);
        Server::NotifySoundsChanged(rows);
    }
    void NotifySoundsRemoved(const RowIdSet& rows) override
    {
        Record(removed, rows);
        Server::NotifySoundsRemoved(rows);
    }
    void SetMultiSampleSelectors(const Corvane::SampleObjectId& multiSample) override
    {
        {
            std::lock_guard lock(mutex);
            selected.push_back(multiSample);
        }
        Server::SetMultiSampleSelectors(multiSample);
    }
    void RefreshHeldPerformances() override
    {
        {
            std::lock_guard lock(mutex);
            ++refreshes;
        }
        Server::RefreshHeldPerformances();
    }
    void AddSampleCollection(const Corvane::SampleObjectId& collection) override
    {
        {
            std::lock_guard lock(mutex);
            collectionsAdded.push_back(collection);
        }
        Server::AddSampleCollection(collection);
    }
    std::string GetInternalFolder() override { return internal; }

    /** The sessions' clock stands still until a test moves it on. */
    int64_t GetMilliseconds() override { return now.load(); }
    void Advance(int64_t milliseconds) { now += milliseconds; }

    std::atomic<int64_t> now{0};
    std::mutex mutex;
    std::vector<int64_t> added, changed, removed;
    std::vector<Corvane::SampleObjectId> selected, collectionsAdded;
    int refreshes = 0;

private:
    void Record(std::vector<int64_t>& list, const RowIdSet& rows)
    {
        std::lock_guard lock(mutex);
        rows.ForEach([&](int64_t row) { list.push_back(row); });
    }

    std::string internal;
};

/** A command line of a table of cases, and the reply it gets. */
struct CommandCase
{
    const char* label;
    std::string line;
    std::string reply;
};

inline std::string CaseName(const testing::TestParamInfo<CommandCase>& info)
{
    return info.param.label;
}

/** One connection; every wait is bounded by a minute, only to catch a hang. */
class Client
{
public:
    explicit Client(uint16_t port)
        : socket(Poco::Net::SocketAddress("127.0.0.1", port))
    {
        socket.setReceiveTimeout(Poco::Timespan(60, 0));
    }

    /** Sends one command line (with CR LF) and answers the reply line without its CR LF. */
    std::string Command(const std::string& line) { return SendRaw(line + "\r\n"); }

    std::string SendRaw(const std::string& bytes)
    {
        socket.sendBytes(bytes.data(), static_cast<int>(bytes.size()));
        return ReadReply();
    }

    /** The next reply line; empty once the server has closed the connection. */
    std::string ReadReply()
    {
        std::string line;
        char c = 0;
        try
        {
            while (socket.receiveBytes(&c, 1) == 1)
            {
                line.push_back(c);
                if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0)
                    return line.substr(0, line.size() - 2);
            }
        }
        catch (const Poco::Exception&)
        {
        }
        return line;
    }

    /** Drops the connection at once, as a client that crashed or lost its line does. */
    void Reset()
    {
        socket.setLinger(true, 0);
        socket.close();
    }

    bool IsClosedByServer()
    {
        char c = 0;
        try
        {
            return socket.receiveBytes(&c, 1) == 0;
        }
        catch (const Poco::Exception&)
        {
            return true;
        }
    }

    Poco::Net::StreamSocket socket;
};

class LegacyServerTest : public testing::Test
{
protected:
    /** The bank manager sees the engine root (and so its edit lock) only when asked. */
    explicit LegacyServerTest(bool managerInEngine = false)
        : services(folder.File("Collections"))
        , host(folder.File("Internal"), engineRoot.get())
        , manager(managerInEngine ? engineRoot.get() : nullptr, &environment.pool, &services)
    {
        database.Open(folder.File("sounds.db"), false, true);
        server = std::make_unique<Corvane::PcmSampleLegacyServer>(manager, &database, &host);
        EXPECT_TRUE(server->Start(Poco::Net::SocketAddress("127.0.0.1", 0)));
    }

    ~LegacyServerTest() override { server.reset(); }

    Client Connect() { return Client(server->GetPort()); }

    /** Sends a data command, then its data once the server has accepted it. */
    static std::string SendWithData(Client& client, const std::string& line, const std::string& data)
    {
        const std::string accepted = client.Command(line);
        if (accepted != "200 OK")
            return accepted;
        return client.SendRaw(data);
    }

    static std::string Pattern(size_t size, int seed)
    {
        std::string bytes;
        for (size_t i = 0; i < size; ++i)
            bytes.push_back(static_cast<char>((i * 7 + static_cast<size_t>(seed)) & 0xFF));
        return bytes;
    }

    /** VERS, BANK and ALOC: a bank allocated for the records that follow. */
    static void BeginUpload(Client& client, const std::string& allocation = "ALOC 0 172 44 56 28")
    {
        ASSERT_EQ(client.Command("VERS 102"), "200 OK");
        ASSERT_EQ(client.Command("BANK 5 1"), "200 OK");
        ASSERT_EQ(client.Command(allocation), "200 OK");
    }

    /** A bank of two 500-frame 16-bit samples in PCM file 0, a two-zone multisample "Piano", an
        empty multisample "Organ" and the drum sample "Kick", uploaded up to its save.
    */
    static void UploadTypicalBank(Client& client, int32_t bankNumber, const std::string& name)
    {
        ASSERT_EQ(client.Command("VERS 102"), "200 OK");
        ASSERT_EQ(client.Command("BANK " + std::to_string(bankNumber) + " 1"), "200 OK");
        ASSERT_EQ(client.Command("NAME " + name), "200 OK");
        ASSERT_EQ(client.Command("ALOC 0 172 44 56 28"), "200 OK");
        ASSERT_EQ(SendWithData(client, "WPCM 1000 0 0 2 2000", Pattern(1000, 1)),
                  "201 PCM image update complete");
        ASSERT_EQ(SendWithData(client, "WPCM 1000 1000 0 2 2000", Pattern(1000, 2)),
                  "201 PCM image update complete");
        ASSERT_EQ(SendWithData(client, "WMLT 56 0",
                               MultiSampleRecord(0, 2, "Piano-L").ToString() +
                                   MultiSampleRecord(2, 0, "Organ").ToString()),
                  "204 CMultisample image update complete");
        ASSERT_EQ(SendWithData(client, "WREL 44 0",
                               KeyZoneRecord(0, 59).ToString() + KeyZoneRecord(1, 127).ToString()),
                  "203 CSample keyZone image update complete");
        ASSERT_EQ(SendWithData(client, "WSMP 172 0",
                               SampleRecord(500).ToString() + SampleRecord(500).U32(60, 1000).ToString()),
                  "202 CSample image update complete");
        ASSERT_EQ(SendWithData(client, "WDRM 28 0", DrumRecord(1, 3, "Kick").ToString()),
                  "205 CDrum sample image update complete");
    }

    std::string CollectionFolder(uint16_t bankNumber) const
    {
        char name[16];
        std::snprintf(name, sizeof(name), "00-%04X", bankNumber);
        return (std::filesystem::path(folder.File("Collections")) / "Sample" / name).string();
    }

    std::string StagingFolder(uint16_t bankNumber) const
    {
        return (std::filesystem::path(folder.File("Collections")) / ".LegacyUpload" /
                std::filesystem::path(CollectionFolder(bankNumber)).filename())
            .string();
    }

    std::string FileIn(uint16_t bankNumber, const Corvane::SampleObjectId& id) const
    {
        return (std::filesystem::path(CollectionFolder(bankNumber)) / id.ToString()).string();
    }

    ObjectTesting::TempFolder folder;
    SampleTesting::BankEnvironment environment;
    RootedServices services;
    std::unique_ptr<Corvane::EngineContext> engineRoot = ObjectTesting::MakeEngineContext();
    RecordingHost host;
    Corvane::SampleBankManager manager;
    Corvane::SoundDatabase database;
    std::unique_ptr<Corvane::PcmSampleLegacyServer> server;
};

} // namespace LegacyTesting
