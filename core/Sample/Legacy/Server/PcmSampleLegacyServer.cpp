// Connections and the line protocol of the legacy sample server.

#include "Sample/Legacy/Server/PcmSampleLegacyServer.h"

#include "Object/Files/FileSystem.h"
#include "Sample/Legacy/Model/SampleBankBrindle.h"

#include <Poco/Exception.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/TCPServer.h>
#include <Poco/Net/TCPServerConnection.h>
#include <Poco/Net/TCPServerConnectionFactory.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>
#include <Poco/StringTokenizer.h>

#include <cstring>

namespace Corvane
{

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
        idle.notify_all();
    }

    bool IsStopped()
    {
        std::lock_guard lock(mutex);
        return stopped;
    }

    /** Shuts the open connections down, so that their receives return at once, and waits for them. */
    void StopAndWait()
    {
        std::unique_lock lock(mutex);
        stopped = true;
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
        idle.wait(lock, [this] { return active == 0; });
    }

    PcmSampleLegacyServer& server;
    std::mutex mutex;
    std::condition_variable idle;
    std::set<Poco::Net::StreamSocket*> sockets;
    int active = 0;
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
        std::shared_ptr<PcmSampleLegacyServer::ConnectionGate> gate)
        : gate(std::move(gate))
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
namespace
{
constexpr int maxLineLength = 512;
const Poco::Timespan sessionTimeout(10, 0);

} // namespace

const PcmSampleLegacyServer::Command PcmSampleLegacyServer::commands[] = {
    {"VERS", 1,
     [](PcmSampleLegacyServer& s, const int32_t* n, const std::string&) { return s.Version(n[0]); }},
    {"BANK", 2,
     [](PcmSampleLegacyServer& s, const int32_t* n, const std::string&) { return s.SelectBank(n[0], n[1]); }},
    {"NAME", -1,
     [](PcmSampleLegacyServer& s, const int32_t*, const std::string& rest) { return s.SetName(rest); }},
    {"ALOC", 5,
     [](PcmSampleLegacyServer& s, const int32_t* n, const std::string&)
     { return s.Allocate(n[1], n[2], n[3], n[4]); }},
    {"WPCM", 5,
     [](PcmSampleLegacyServer& s, const int32_t* n, const std::string&)
     { return s.WritePcm(n[0], n[1], n[2], n[3], n[4]); }},
    {"WSMP", 2,
     [](PcmSampleLegacyServer& s, const int32_t* n, const std::string&)
     { return s.WriteSampleSection(n[0], n[1]); }},
    {"WREL", 2,
     [](PcmSampleLegacyServer& s, const int32_t* n, const std::string&)
     { return s.WriteKeyZoneSection(n[0], n[1]); }},
    {"WMLT", 2,
     [](PcmSampleLegacyServer& s, const int32_t* n, const std::string&)
     { return s.WriteMultiSampleSection(n[0], n[1]); }},
    {"WDRM", 2,
     [](PcmSampleLegacyServer& s, const int32_t* n, const std::string&)
     { return s.WriteDrumSampleSection(n[0], n[1]); }},
    {"SLMS", 1,
     [](PcmSampleLegacyServer& s, const int32_t* n, const std::string&)
     { return s.SelectMultiSample(n[0]); }},
    {"SAVE", 0, [](PcmSampleLegacyServer& s, const int32_t*, const std::string&) { return s.Save(); }},
    {"QUIT", 0, [](PcmSampleLegacyServer& s, const int32_t*, const std::string&) { return s.Quit(); }},
    {"DONE", 0, [](PcmSampleLegacyServer& s, const int32_t*, const std::string&) { return s.Done(); }},
};

std::string PcmSampleLegacyServer::Host::GetInternalFolder()
{
    return FileSystem::GetInstance()->GetInternalFolder().string();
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
    if (session.ownedBank != nullptr)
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
        server =
            std::make_unique<Poco::Net::TCPServer>(new PcmSampleLegacyServerConnectionFactory(gate), socket);
        port = socket.address().port();
        server->start();
        return true;
    }
    catch (const Poco::Exception&)
    {
        server.reset();
        gate.reset();
        return false;
    }
}

void PcmSampleLegacyServer::Stop()
{
    if (gate != nullptr)
        gate->StopAndWait();
    if (server != nullptr)
        server->stop();
    server.reset();
    gate.reset();
}

//==============================================================================
void PcmSampleLegacyServer::RunSession(Poco::Net::StreamSocket& socket)
{
    std::lock_guard lock(session.sessionMutex);
    if (gate->IsStopped())
        return;
    session.active = true;
    session.ok = true;
    session.versionConfirmed = false;
    session.samplesChanged = false;
    session.socket = &socket;

    try
    {
        socket.setSendTimeout(sessionTimeout);
        socket.setReceiveTimeout(sessionTimeout);
        char buffer[maxLineLength];
        while (session.active)
        {
            const int received = socket.receiveBytes(buffer, maxLineLength);
            if (received <= 0)
                break;
            if (received == maxLineLength)
            {
                SendReply("500 Error");
                break;
            }
            const std::string line(buffer, strnlen(buffer, static_cast<size_t>(received)));
            if (ProcessCommand(line) == Outcome::endSession)
                break;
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

    int32_t numbers[5] = {};
    if (command->argumentCount > 0)
        for (int i = 0; i < argumentCount; ++i)
        {
            int value = 0;
            if (!Poco::NumberParser::tryParse(tokens[static_cast<size_t>(i) + 1], value, ','))
                return Refuse("500 Error");
            numbers[i] = value;
        }

    return command->run(*this, numbers, rest);
}

bool PcmSampleLegacyServer::SendReply(const std::string& text)
{
    const std::string reply = text + "\r\n";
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

PcmSampleLegacyServer::Outcome PcmSampleLegacyServer::Refuse(const std::string& reply)
{
    SendReply(reply);
    session.ok = false;
    return session.active ? Outcome::refused : Outcome::endSession;
}

PcmSampleLegacyServer::Outcome PcmSampleLegacyServer::Version(int32_t version)
{
    if (version != 102)
        return Fail("508 Incorrect protocol version");
    session.versionConfirmed = true;
    return SendReply("200 OK") ? Outcome::carryOn : Outcome::endSession;
}

} // namespace Corvane
