// Connections and the line protocol of the legacy sample server.

#include "Sample/Legacy/Server/PcmSampleLegacyServer.h"

#include "Engine/EngineContext.h"
#include "Object/Files/FileSystem.h"
#include "Object/Threads/Time.h"
#include "Sample/Legacy/Model/SampleBankBrindle.h"
#include "Sample/SampleBankManager.h"

#include <Poco/Exception.h>
#include <Poco/Net/TCPServer.h>
#include <Poco/Net/TCPServerConnection.h>
#include <Poco/Net/TCPServerConnectionFactory.h>
#include <Poco/Net/TCPServerParams.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>
#include <Poco/StringTokenizer.h>
#include <Poco/ThreadPool.h>

#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace Corvane
{

namespace
{
constexpr int maxLineLength = 512;

// Sends and the receive of announced data give up after this long.
const Poco::Timespan socketTimeout(10, 0);

// A connection that sends no command for this long is closed without a reply.
constexpr int64_t receiveTimeoutMs = 10000;

// A client sends its next command as soon as it has the reply, and one that has nothing to upload ends
// its session by falling silent. A session that sends no data (PCM or records) for a minute, six receive
// time-outs, only keeps every other uploader out, whatever else it sends (BANK, ALOC or SAVE again and
// again): it ends.
constexpr int64_t idleSessionMs = 60000;

// The session changes hands within a receive time-out of its last command, unless a long upload holds
// it. A client that has waited three receive time-outs is closed rather than left hanging, so that it
// can try again later and that waiting connections do not pile up, each holding a thread.
constexpr int64_t sessionWaitMs = 30000;

// How often a waiting connection looks at the clock and at the server's stop: the limits are seconds.
constexpr int pollSliceMs = 100;

// Every connection holds a thread until it has sent its first command (at most the receive time-out)
// and then until it has the session (at most the session wait): enough threads that a working client
// still finds one beside a few hundred idle connections. Connections beyond these are closed at once.
constexpr int maxConnectionThreads = 256;
constexpr int maxQueuedConnections = 64;
} // namespace

/** Lets the server wait for its connections and end them: Poco may still hand a connection to a
    thread after the server has stopped, so connections reach the server only through this gate.
*/
struct PcmSampleLegacyServer::ConnectionGate
{
    explicit ConnectionGate(PcmSampleLegacyServer& owner)
        : server(owner)
    {
    }

    bool Enter(Poco::Net::StreamSocket& socket)
    {
        std::lock_guard lock(mutex);
        if (stopped)
            return false;
        ++active;
        sockets.insert(&socket);
        return true;
    }

    void Leave(Poco::Net::StreamSocket& socket)
    {
        std::lock_guard lock(mutex);
        --active;
        sockets.erase(&socket);
        changed.notify_all();
    }

    /** Waits until no other connection has the session, then takes it; false when the server stops
        or the wait passes its limit first.
    */
    bool TakeSession()
    {
        std::unique_lock lock(mutex);
        const int64_t start = server.Now();
        while (sessionTaken && !stopped)
        {
            if (server.Now() - start >= sessionWaitMs)
                return false;
            changed.wait_for(lock, std::chrono::milliseconds(pollSliceMs));
        }
        if (stopped)
            return false;
        sessionTaken = true;
        return true;
    }

    bool IsStopped()
    {
        std::lock_guard lock(mutex);
        return stopped;
    }

    void ReleaseSession()
    {
        std::lock_guard lock(mutex);
        sessionTaken = false;
        changed.notify_all();
    }

    /** Shuts the open connections down, so that their receives return at once, and waits for them. */
    void StopAndWait()
    {
        std::unique_lock lock(mutex);
        stopped = true;
        changed.notify_all();
        for (auto* socket : sockets)
        {
            try
            {
                socket->shutdown();
            }
            catch (const Poco::Exception&)
            {
            }
        }
        changed.wait(lock, [this] { return active == 0; });
    }

    PcmSampleLegacyServer& server;
    std::mutex mutex;
    std::condition_variable changed;
    std::set<Poco::Net::StreamSocket*> sockets;
    int active = 0;
    bool sessionTaken = false;
    bool stopped = false;
};

/** One accepted connection: it runs one session and closes. */
class PcmSampleLegacyServerConnection : public Poco::Net::TCPServerConnection
{
public:
    PcmSampleLegacyServerConnection(const Poco::Net::StreamSocket& socket,
                                    std::shared_ptr<PcmSampleLegacyServer::ConnectionGate> connectionGate)
        : TCPServerConnection(socket)
        , gate(std::move(connectionGate))
    {
    }

    void run() override
    {
        if (!gate->Enter(socket()))
            return;
        gate->server.RunSession(socket());
        gate->Leave(socket());
    }

private:
    std::shared_ptr<PcmSampleLegacyServer::ConnectionGate> gate;
};

class PcmSampleLegacyServerConnectionFactory : public Poco::Net::TCPServerConnectionFactory
{
public:
    explicit PcmSampleLegacyServerConnectionFactory(
        std::shared_ptr<PcmSampleLegacyServer::ConnectionGate> newGate)
        : gate(std::move(newGate))
    {
    }

    Poco::Net::TCPServerConnection* createConnection(const Poco::Net::StreamSocket& socket) override
    {
        return new PcmSampleLegacyServerConnection(socket, gate);
    }

private:
    std::shared_ptr<PcmSampleLegacyServer::ConnectionGate> gate;
};

//==============================================================================
const PcmSampleLegacyServer::Command PcmSampleLegacyServer::commands[] = {
    {"VERS", 1, false,
     [](PcmSampleLegacyServer& s, const int32_t* n, const std::string&) { return s.Version(n[0]); }},
    {"BANK", 2, false,
     [](PcmSampleLegacyServer& s, const int32_t* n, const std::string&) { return s.SelectBank(n[0], n[1]); }},
    {"NAME", -1, false,
     [](PcmSampleLegacyServer& s, const int32_t*, const std::string& rest) { return s.SetName(rest); }},
    {"ALOC", 5, false,
     [](PcmSampleLegacyServer& s, const int32_t* n, const std::string&)
     { return s.Allocate(n[1], n[2], n[3], n[4]); }},
    {"WPCM", 5, true,
     [](PcmSampleLegacyServer& s, const int32_t* n, const std::string&)
     { return s.WritePcm(n[0], n[1], n[2], n[3], n[4]); }},
    {"WSMP", 2, true,
     [](PcmSampleLegacyServer& s, const int32_t* n, const std::string&)
     { return s.WriteSampleSection(n[0], n[1]); }},
    {"WREL", 2, true,
     [](PcmSampleLegacyServer& s, const int32_t* n, const std::string&)
     { return s.WriteKeyZoneSection(n[0], n[1]); }},
    {"WMLT", 2, true,
     [](PcmSampleLegacyServer& s, const int32_t* n, const std::string&)
     { return s.WriteMultiSampleSection(n[0], n[1]); }},
    {"WDRM", 2, true,
     [](PcmSampleLegacyServer& s, const int32_t* n, const std::string&)
     { return s.WriteDrumSampleSection(n[0], n[1]); }},
    {"SLMS", 1, false,
     [](PcmSampleLegacyServer& s, const int32_t* n, const std::string&)
     { return s.SelectMultiSample(n[0]); }},
    {"SAVE", 0, false, [](PcmSampleLegacyServer& s, const int32_t*, const std::string&) { return s.Save(); }},
    {"QUIT", 0, false, [](PcmSampleLegacyServer& s, const int32_t*, const std::string&) { return s.Quit(); }},
    {"DONE", 0, false, [](PcmSampleLegacyServer& s, const int32_t*, const std::string&) { return s.Done(); }},
};

std::string PcmSampleLegacyServer::Host::GetInternalFolder()
{
    return FileSystem::GetInstance()->GetInternalFolder().string();
}

int64_t PcmSampleLegacyServer::Host::GetMilliseconds()
{
    return Time::GetMillisecondCounter();
}

PcmSampleLegacyServer::SessionEditLock::SessionEditLock(PcmSampleLegacyServer& server)
{
    EngineContext* context = server.manager.GetContext().engineContext;
    if (context == nullptr)
        return;
    // Without a running server (its last steps, and the destruction) nobody stops it: a plain wait.
    if (std::shared_ptr<ConnectionGate> connections = server.gate)
        lock.emplace(*context, [connections] { return connections->IsStopped(); });
    else
        lock.emplace(*context);
}

PcmSampleLegacyServer::PcmSampleLegacyServer(SampleBankManager& bankManager, SoundDatabase* soundDatabase,
                                             Host* serverHost)
    : manager(bankManager)
    , database(soundDatabase)
    , host(serverHost != nullptr ? *serverHost : defaultHost)
{
}

PcmSampleLegacyServer::~PcmSampleLegacyServer()
{
    Stop();
    std::lock_guard lock(session.sessionMutex);
    if (session.placedBankPending)
        RegisterPlacedBank(); // saved and in place when the server stopped
    else if (session.ownedBank != nullptr)
        DiscardBank(); // an upload that was never saved
}

bool PcmSampleLegacyServer::Start(uint16_t listenPort)
{
    return Start(Poco::Net::SocketAddress(Poco::Net::IPAddress(), listenPort));
}

bool PcmSampleLegacyServer::Start(const Poco::Net::SocketAddress& address)
{
    Stop();
    try
    {
        // No shared port: a second server on a port in use must fail rather than split its connections.
        Poco::Net::ServerSocket socket;
        socket.bind(address, true, false);
        socket.listen();
        gate = std::make_shared<ConnectionGate>(*this);
        threads = std::make_unique<Poco::ThreadPool>(2, maxConnectionThreads);
        auto* parameters = new Poco::Net::TCPServerParams;
        parameters->setMaxThreads(maxConnectionThreads);
        parameters->setMaxQueued(maxQueuedConnections);
        // A connection thread that finishes just as the server stops can miss the stop's wake-up and
        // sees it only when its idle wait ends: the wait is short, so that a stop never lingers.
        parameters->setThreadIdleTime(Poco::Timespan(0, pollSliceMs * 1000));
        server = std::make_unique<Poco::Net::TCPServer>(new PcmSampleLegacyServerConnectionFactory(gate),
                                                        *threads, socket, parameters);
        listener = socket;
        port = socket.address().port();
        server->start();
        return true;
    }
    catch (const Poco::Exception&)
    {
        server.reset();
        threads.reset();
        gate.reset();
        return false;
    }
}

void PcmSampleLegacyServer::Stop()
{
    // Sessions that wait for the edit lock give up once the gate has stopped, so this returns also
    // when the caller holds that lock.
    if (gate != nullptr)
        gate->StopAndWait();
    if (server != nullptr)
    {
        // The TCP server looks for its stop between polls of a quarter of a second; a listening socket
        // shut down for reading wakes the poll at once, and every later accept fails until the stop.
        ::shutdown(listener.impl()->sockfd(), SHUT_RD);
        server->stop();
        // A connection thread handed its work but not yet running holds the server's dispatcher: the
        // thread pool, once gone, would never run it, and the dispatcher would never be freed. Each
        // such thread sees the stop within its idle wait.
        while (server->currentThreads() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(pollSliceMs / 10));
    }
    server.reset();
    threads.reset();
    gate.reset();
    listener = Poco::Net::ServerSocket();
}

//==============================================================================
void PcmSampleLegacyServer::RunSession(Poco::Net::StreamSocket& socket)
{
    // The session is taken only once the peer has said something, so that silent connections end on
    // their own without keeping anyone from it.
    char buffer[maxLineLength];
    int received = 0;
    try
    {
        socket.setSendTimeout(socketTimeout);
        socket.setReceiveTimeout(socketTimeout);
        received = ReceiveCommandLine(socket, buffer, false);
    }
    catch (const Poco::Exception&)
    {
        return;
    }
    if (received <= 0 || !gate->TakeSession())
        return;
    struct SessionSeat
    {
        ConnectionGate& gate;
        ~SessionSeat() { gate.ReleaseSession(); }
    } seat{*gate};

    std::lock_guard lock(session.sessionMutex);
    // A bank saved and placed while the server stopped takes its place before anything else.
    if (session.placedBankPending && !RegisterPlacedBank())
        return;
    session.active = true;
    session.ok = true;
    session.versionConfirmed = false;
    session.samplesChanged = false;
    session.socket = &socket;
    session.lastReply = Now();
    session.lastUpload = session.lastReply;

    try
    {
        while (received > 0 && session.active)
        {
            if (received == maxLineLength)
            {
                SendReply("500 Error");
                break;
            }
            const std::string line(buffer, strnlen(buffer, static_cast<size_t>(received)));
            if (ProcessCommand(line) == Outcome::endSession)
                break;
            received = ReceiveCommandLine(socket, buffer, true);
        }
    }
    catch (const Poco::TimeoutException&)
    {
    }
    catch (...)
    {
        SendReply("500 Error");
    }
    session.active = false;
    session.socket = nullptr;
}

int PcmSampleLegacyServer::ReceiveCommandLine(Poco::Net::StreamSocket& socket, char* buffer, bool inSession)
{
    // The limits are measured with the host's clock, looked at between short polls; a session's
    // silence starts with its last reply.
    const int64_t start = inSession ? session.lastReply : Now();
    for (;;)
    {
        if (socket.poll(Poco::Timespan(0, pollSliceMs * 1000),
                        Poco::Net::Socket::SELECT_READ | Poco::Net::Socket::SELECT_ERROR))
            return socket.receiveBytes(buffer, maxLineLength);
        const int64_t now = Now();
        if (now - start >= receiveTimeoutMs || (inSession && now - session.lastUpload >= idleSessionMs))
            return 0;
    }
}

PcmSampleLegacyServer::Outcome PcmSampleLegacyServer::ProcessCommand(const std::string& line)
{
    const Poco::StringTokenizer tokens(
        line, " \r\n\t", Poco::StringTokenizer::TOK_IGNORE_EMPTY | Poco::StringTokenizer::TOK_TRIM);
    if (tokens.count() == 0)
        return Fail("506 Unknown command");
    const std::string& word = tokens[0];
    if (word != "VERS" && !RequireVersion())
        return Fail("");

    // Every command line carries at least one character after its word, normally the line end.
    if (line.size() < word.size() + 1)
        return Fail("500 Error");
    const std::string rest = Poco::trim(line.substr(word.size() + 1));

    const int argumentCount = static_cast<int>(tokens.count()) - 1;
    const Command* command = nullptr;
    for (const auto& candidate : commands)
        if (word == candidate.word &&
            (candidate.argumentCount < 0 || candidate.argumentCount == argumentCount))
        {
            command = &candidate;
            break;
        }
    if (command == nullptr)
        return Fail("506 Unknown command");
    // A command without data after the idle limit ends the session as the silence would, without a
    // reply: one that comes in just before the next poll must not keep the session going.
    if (!command->sendsData && Now() - session.lastUpload >= idleSessionMs)
        return Outcome::endSession;

    int32_t numbers[5] = {};
    if (command->argumentCount > 0)
        for (int i = 0; i < argumentCount; ++i)
        {
            int value = 0;
            if (!Poco::NumberParser::tryParse(tokens[static_cast<size_t>(i) + 1], value, ','))
                return Fail("500 Error");
            numbers[i] = value;
        }

    const Outcome outcome = command->run(*this, numbers, rest);
    if (command->sendsData && outcome == Outcome::carryOn)
        session.lastUpload = session.lastReply;
    return outcome;
}

bool PcmSampleLegacyServer::SendReply(const std::string& text)
{
    const std::string reply = text + "\r\n";
    session.lastReply = Now();
    bool sent = false;
    try
    {
        sent = session.socket != nullptr &&
               session.socket->sendBytes(reply.data(), static_cast<int>(reply.size())) ==
                   static_cast<int>(reply.size());
    }
    catch (const Poco::Exception&)
    {
    }
    if (!sent)
    {
        // The peer will not hear of anything more: the session ends after this command.
        session.ok = false;
        session.active = false;
    }
    return sent;
}

bool PcmSampleLegacyServer::ReceiveData(int64_t byteCount)
{
    if (byteCount < 0 || session.socket == nullptr)
        return false;
    if (session.receiveBuffer.size() < static_cast<size_t>(byteCount))
        session.receiveBuffer.resize(static_cast<size_t>(byteCount));
    int64_t received = 0;
    try
    {
        while (received < byteCount)
        {
            const int count = session.socket->receiveBytes(session.receiveBuffer.data() + received,
                                                           static_cast<int>(byteCount - received));
            if (count <= 0)
                return false;
            received += count;
        }
    }
    catch (const Poco::Exception&)
    {
        return false;
    }
    return true;
}

bool PcmSampleLegacyServer::RequireVersion()
{
    if (session.versionConfirmed)
        return true;
    SendReply("509 Need version confirmation");
    return false;
}

PcmSampleLegacyServer::Outcome PcmSampleLegacyServer::Fail(const std::string& reply)
{
    if (!reply.empty())
        SendReply(reply);
    session.ok = false;
    session.active = false;
    return Outcome::endSession;
}

PcmSampleLegacyServer::Outcome PcmSampleLegacyServer::DataNotReceived()
{
    // The peer is gone or lost its way: no later connection may save what it left half sent, so the
    // unsaved bank goes with its staging files (data goes only into a bank not saved yet).
    const Outcome outcome = Fail("540 Timeout - expected input not received - closing");
    if (session.ownedBank == nullptr)
        return outcome;
    DiscardBank();
    session.bankSelected = false;
    session.bankAllocated = false;
    session.bankSaved = false;
    return outcome;
}

PcmSampleLegacyServer::Outcome PcmSampleLegacyServer::Version(int32_t version)
{
    if (version != 102)
        return Fail("508 Incorrect protocol version");
    session.versionConfirmed = true;
    return SendReply("200 OK") ? Outcome::carryOn : Outcome::endSession;
}

} // namespace Corvane
