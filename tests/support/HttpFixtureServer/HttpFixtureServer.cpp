/*
 * A loopback HTTP server for tests that answers requests with set responses, records every request
 * it gets, and can hold a response partway through its body until released. Impl owns a Poco
 * server on a port the system picks; each request goes from Factory to a new Handler and into
 * Answer, which records it, looks up a response and writes it. A single mutex and condition
 * variable guard the responses, the recorded requests, the released flag and the stall count, and
 * wake WaitForStall and WaitForRequests. Destruction releases stalled answers first, then stops
 * the server.
 */
#include "HttpFixtureServer.h"

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/ThreadPool.h>
#include <Poco/URI.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace Corvane::Testing
{
namespace
{
// Limits that only guard against a hang (a forgotten Release, a request that never comes): generous,
// so that a slow or busy machine never reaches them.
constexpr auto stallLimit = std::chrono::seconds(60);
constexpr auto waitLimit = std::chrono::seconds(60);

// The lambda takes unsigned char so that std::tolower gets a defined value for bytes above 127.
std::string ToLower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}
} // namespace

// Names are lowercased both here and when Answer records them, so the lookup ignores case; a
// missing header gives an empty string.
std::string HttpFixtureServer::Request::GetHeader(const std::string& name) const
{
    const auto found = headers.find(ToLower(name));
    return found != headers.end() ? found->second : std::string();
}

//==============================================================================
class HttpFixtureServer::Impl
{
public:
    // Port 0 lets the system choose a free port, read back by GetPort. Keep-alive is off so that
    // each connection carries one request and is closed after its answer.
    Impl()
        : socket(Poco::Net::SocketAddress("127.0.0.1", 0))
        , threads(2, 16)
    {
        auto* params = new Poco::Net::HTTPServerParams;
        params->setMaxThreads(16);
        params->setKeepAlive(false);
        // The server takes ownership of the factory and the parameters.
        server = std::make_unique<Poco::Net::HTTPServer>(new Factory(*this), threads, socket, params);
        server->start();
    }

    ~Impl()
    {
        // Releasing first lets any answer held in WaitForRelease finish; otherwise stopAll(true)
        // would wait on it for up to stallLimit.
        Release();

        // The server's accepting thread looks at its stop flag only between waits of a quarter of a
        // second; connecting wakes it at once.
        std::atomic<bool> stopped{false};
        // stopAll blocks until the accepting thread notices, so it runs on its own thread while
        // this loop keeps connecting, with a 100 ms timeout per try, until it returns; failed
        // connections are ignored.
        std::thread stopper(
            [this, &stopped]
            {
                server->stopAll(true);
                stopped = true;
            });
        while (!stopped)
        {
            try
            {
                Poco::Net::StreamSocket wake;
                wake.connect(socket.address(), Poco::Timespan(0, 100000));
            }
            catch (const Poco::Exception&)
            {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        stopper.join();
        // Waits for the pool's threads so that no handler still uses the members destroyed after
        // this.
        threads.joinAll();
    }

    std::uint16_t GetPort() const { return socket.address().port(); }

    void Serve(const std::string& key, Response response)
    {
        const std::lock_guard<std::mutex> guard(lock);
        // Serving the same key again replaces the earlier response.
        responses[key] = std::move(response);
    }

    void Release()
    {
        {
            const std::lock_guard<std::mutex> guard(lock);
            // released never goes back to false, so every later stall passes straight through.
            released = true;
        }
        changed.notify_all();
    }

    bool WaitForStall()
    {
        std::unique_lock<std::mutex> guard(lock);
        // Release ends the wait too: nothing can stall any more.
        changed.wait_for(guard, waitLimit, [this] { return stalls > 0 || released; });
        // False after waitLimit, or when Release came without any stall; stalls counts every stall
        // so far, not only current ones.
        return stalls > 0;
    }

    std::vector<Request> GetRequests() const
    {
        const std::lock_guard<std::mutex> guard(lock);
        return requests;
    }

    bool WaitForRequests(std::size_t count)
    {
        std::unique_lock<std::mutex> guard(lock);
        // The count covers every recorded request, those answered with 404 included; false after
        // waitLimit.
        return changed.wait_for(guard, waitLimit, [this, count] { return requests.size() >= count; });
    }

private:
    class Handler : public Poco::Net::HTTPRequestHandler
    {
    public:
        explicit Handler(Impl& owner)
            : impl(owner)
        {
        }

        void handleRequest(Poco::Net::HTTPServerRequest& request,
                           Poco::Net::HTTPServerResponse& response) override
        {
            impl.Answer(request, response);
        }

    private:
        Impl& impl;
    };

    class Factory : public Poco::Net::HTTPRequestHandlerFactory
    {
    public:
        explicit Factory(Impl& owner)
            : impl(owner)
        {
        }

        Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override
        {
            return new Handler(impl);
        }

    private:
        Impl& impl;
    };

    void Answer(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response)
    {
        Request record;
        record.method = request.getMethod();
        record.uri = request.getURI();
        // The path drops the query, so a key "/a" also answers "/a?x=1" when no key matches the
        // full URI.
        record.path = Poco::URI(record.uri).getPath();
        for (const auto& [name, value] : request)
            record.headers[ToLower(name)] = value;

        const auto answer = Record(record);
        // A request with no served key is still recorded and gets a 404 with an empty body.
        const auto fixed = answer.value_or(Response{404, {}, "text/plain"});

        response.setStatus(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(fixed.status));
        response.setContentType(fixed.contentType);
        response.setKeepAlive(false);

        if (fixed.chunked)
            response.setChunkedTransferEncoding(true);
        else
            response.setContentLength64(fixed.announcedLength >= 0
                                            ? fixed.announcedLength
                                            : static_cast<Poco::Int64>(fixed.body.size()));

        auto& out = response.send();
        // stallAfter is clamped to the body: with stallAfter 10 and a 4-byte body all 4 bytes go
        // out and nothing stalls; with 0 the stall comes before any byte. The flush sends the head
        // before the wait.
        const auto head = std::min(fixed.stallAfter, fixed.body.size());
        out.write(fixed.body.data(), static_cast<std::streamsize>(head));
        out.flush();

        if (head < fixed.body.size())
        {
            WaitForRelease();
            out.write(fixed.body.data() + head, static_cast<std::streamsize>(fixed.body.size() - head));
            out.flush();
        }
    }

    // The request is counted before the lookup and waiters are woken after unlocking, so
    // WaitForRequests sees it at once. A full URI match wins over a path match.
    std::optional<Response> Record(const Request& request)
    {
        std::optional<Response> answer;
        {
            const std::lock_guard<std::mutex> guard(lock);
            requests.push_back(request);

            if (const auto exact = responses.find(request.uri); exact != responses.end())
                answer = exact->second;
            else if (const auto byPath = responses.find(request.path); byPath != responses.end())
                answer = byPath->second;
        }
        changed.notify_all();
        return answer;
    }

    void WaitForRelease()
    {
        std::unique_lock<std::mutex> guard(lock);
        // Counting and notifying before the wait lets WaitForStall return while the rest of the
        // body is held; after Release or stallLimit the rest is sent either way.
        ++stalls;
        changed.notify_all();
        changed.wait_for(guard, stallLimit, [this] { return released; });
    }

    Poco::Net::ServerSocket socket;
    Poco::ThreadPool threads;
    std::unique_ptr<Poco::Net::HTTPServer> server;

    // Mutable so that the const GetRequests can lock it.
    mutable std::mutex lock;
    std::condition_variable changed;
    std::map<std::string, Response> responses;
    std::vector<Request> requests;
    bool released = false;
    int stalls = 0;
};

//==============================================================================
HttpFixtureServer::HttpFixtureServer()
    : impl(std::make_unique<Impl>())
{
}

HttpFixtureServer::~HttpFixtureServer() = default;

std::uint16_t HttpFixtureServer::GetPort() const
{
    return impl->GetPort();
}

std::string HttpFixtureServer::GetBaseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(GetPort());
}

std::string HttpFixtureServer::GetUrl(const std::string& path) const
{
    return GetBaseUrl() + path;
}

void HttpFixtureServer::Serve(const std::string& pathAndQuery, Response response)
{
    impl->Serve(pathAndQuery, std::move(response));
}

void HttpFixtureServer::Serve(const std::string& pathAndQuery, const std::string& body)
{
    Response response;
    response.body = body;
    impl->Serve(pathAndQuery, std::move(response));
}

void HttpFixtureServer::Release()
{
    impl->Release();
}

bool HttpFixtureServer::WaitForStall()
{
    return impl->WaitForStall();
}

std::vector<HttpFixtureServer::Request> HttpFixtureServer::GetRequests() const
{
    return impl->GetRequests();
}

bool HttpFixtureServer::WaitForRequests(std::size_t count)
{
    return impl->WaitForRequests(count);
}

} // namespace Corvane::Testing
