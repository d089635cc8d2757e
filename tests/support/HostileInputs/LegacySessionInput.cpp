#include "LegacySessionInput.h"

#include "Database/SoundDatabase/SoundDatabase.h"
#include "Sample/Format/SampleObjectId.h"
#include "Sample/Legacy/Server/PcmSampleLegacyServer.h"
#include "Sample/SampleBankManager.h"

#include <Poco/Exception.h>
#include <Poco/Net/StreamSocket.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

namespace HostileInputs
{
namespace
{
using namespace Corvane;
namespace fs = std::filesystem;

void RequireSession(bool holds, const char* what)
{
    if (!holds)
    {
        std::fprintf(stderr, "Broken: %s\n", what);
        std::abort();
    }
}

/** A storage root of its own for one input: collections, the database and the internal folder. */
struct Root
{
    Root()
    {
        std::random_device random;
        path = fs::temp_directory_path() / ("zelm-legacy-session-" + std::to_string(random()));
        fs::create_directories(path);
    }
    ~Root()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

class RootedServices : public SampleBankServices
{
public:
    explicit RootedServices(const fs::path& root)
        : collections((root / "Collections").string())
    {
    }
    std::string GetCollectionsFolder() override { return collections; }

private:
    std::string collections;
};

class RootedHost : public PcmSampleLegacyServer::Host
{
public:
    explicit RootedHost(const fs::path& root)
        : internal((root / "Internal").string())
    {
    }
    std::string GetInternalFolder() override { return internal; }

private:
    std::string internal;
};

/** A client that keeps to the protocol: one line, then its reply; data only after "200 OK". */
class Client
{
public:
    explicit Client(uint16_t port)
        : socket(Poco::Net::SocketAddress("127.0.0.1", port))
    {
        // Only a guard against a hang: the server answers every line or closes.
        socket.setReceiveTimeout(Poco::Timespan(30, 0));
    }

    bool Send(std::string_view bytes)
    {
        try
        {
            return socket.sendBytes(bytes.data(), static_cast<int>(bytes.size())) ==
                   static_cast<int>(bytes.size());
        }
        catch (const Poco::Exception&)
        {
            return false;
        }
    }

    /** The reply line, or none once the server has closed the connection. */
    std::optional<std::string> ReadReply()
    {
        std::string line;
        char c = 0;
        try
        {
            while (socket.receiveBytes(&c, 1) == 1)
            {
                line.push_back(c);
                if (line.ends_with("\r\n"))
                    return line.substr(0, line.size() - 2);
            }
        }
        catch (const Poco::TimeoutException&)
        {
            RequireSession(false, "the server answers every line or closes the connection");
        }
        catch (const Poco::Exception&)
        {
        }
        return std::nullopt;
    }

    void Reset()
    {
        socket.setLinger(true, 0);
        socket.close();
    }

    Poco::Net::StreamSocket socket;
};

bool IsDataCommand(std::string_view line)
{
    for (const char* word : {"WPCM", "WSMP", "WREL", "WMLT", "WDRM"})
        if (line.starts_with(word))
            return true;
    return false;
}

/** The announced byte count: the data command's first argument. */
int64_t AnnouncedSize(std::string_view line)
{
    const std::string rest(line.substr(4));
    return std::strtoll(rest.c_str(), nullptr, 10);
}

/** One connection's part of the input; it ends by closing, or by a reset when reset is set. */
void RunConnection(uint16_t port, std::string_view part, bool reset)
{
    Client client(port);
    while (!part.empty())
    {
        const size_t end = part.find('\n');
        const std::string_view line = part.substr(0, end == std::string_view::npos ? part.size() : end + 1);
        part.remove_prefix(line.size());
        if (!client.Send(line))
            return;
        const auto reply = client.ReadReply();
        if (!reply)
            return;
        if (*reply != "200 OK" || !IsDataCommand(line))
            continue;

        // Data cut short by the end of the part is a connection that ends in the middle of the data.
        const int64_t announced = AnnouncedSize(line);
        const std::string_view data =
            part.substr(0, static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(announced, 0),
                                                                 static_cast<int64_t>(part.size()))));
        part.remove_prefix(data.size());
        if (!client.Send(data) || static_cast<int64_t>(data.size()) < announced)
            break;
        if (!client.ReadReply())
            return;
    }
    if (reset)
        client.Reset();
}

/** What an upload that was never saved may leave behind: nothing. */
void RequireNothingStaged(const fs::path& root)
{
    std::error_code error;
    const fs::path staging = root / "Collections" / ".LegacyUpload";
    RequireSession(!fs::exists(staging, error) || fs::is_empty(staging, error),
                   "an unsaved upload leaves nothing behind");
    for (const auto& entry : fs::recursive_directory_iterator(root / "Collections", error))
    {
        const std::string name = entry.path().filename().string();
        RequireSession(!name.ends_with(".bak") && !name.ends_with(".tmp"),
                       "a collection holds only the bank's files");
    }
}
} // namespace

void LegacySession(std::string_view input)
{
    const Root root;
    {
        RootedServices services(root.path);
        RootedHost host(root.path);
        SampleBankManager manager(nullptr, nullptr, &services);
        SoundDatabase database;
        database.Open((root.path / "sounds.db").string(), false, true);
        PcmSampleLegacyServer server(manager, &database, &host);
        RequireSession(server.Start(Poco::Net::SocketAddress("127.0.0.1", 0)), "the server starts");

        // Lines that begin with '#' end one connection and start the next.
        std::string_view rest = input;
        while (!rest.empty())
        {
            const size_t marker = rest.starts_with('#') ? 0 : rest.find("\n#");
            const std::string_view part = rest.substr(
                0, marker == std::string_view::npos ? rest.size() : marker + (marker == 0 ? 0 : 1));
            rest.remove_prefix(part.size());
            const std::string_view directive = rest.substr(0, rest.find('\n'));
            rest.remove_prefix(std::min(rest.size(), directive.size() + 1));

            if (!part.empty())
                RunConnection(server.GetPort(), part, directive.starts_with("#reset"));
            if (directive.starts_with("#remove "))
            {
                const long number = std::strtol(std::string(directive.substr(8)).c_str(), nullptr, 10);
                manager.RemoveBank(SampleObjectId::MakeBankId(0, static_cast<uint16_t>(number)).GetBankKey());
            }
        }
    }
    RequireNothingStaged(root.path);
}

} // namespace HostileInputs
