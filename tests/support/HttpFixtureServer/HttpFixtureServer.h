// An HTTP server on the loopback address for tests that talk to the maker's web services.

#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Corvane::Testing
{

/**
    A real HTTP server on 127.0.0.1, on a port the system chose, that answers fixed responses by path.

    Tests register what a path answers (status, body, how the length is told) and point the program at
    GetBaseUrl(). A body can stall after a given number of bytes until the test calls Release(), so that
    a test can act while a transfer is half done. Every request is recorded with its headers.

    The server starts in the constructor and stops in the destructor, which first lets stalled bodies
    go on. Paths without a response answer 404 with an empty body. All members may be called from any
    thread.
*/
class HttpFixtureServer
{
public:
    struct Response
    {
        int status = 200;
        std::string body;
        std::string contentType = "application/octet-stream";
        /** Sends the body in chunks, without a Content-Length. */
        bool chunked = false;
        /** When not negative, the Content-Length sent in place of the body's size (the body is sent as it
            is, and the connection closed after it). */
        std::int64_t announcedLength = -1;
        /** When smaller than the body, this many bytes are sent, then the rest waits for Release(). */
        std::size_t stallAfter = std::string::npos;
    };

    struct Request
    {
        std::string method;
        /** Path and query as sent. */
        std::string uri;
        std::string path;
        /** Header names in lower case. */
        std::map<std::string, std::string> headers;

        /** The header's value, or empty; the name in any case. */
        std::string GetHeader(const std::string& name) const;
    };

    HttpFixtureServer();
    ~HttpFixtureServer();

    HttpFixtureServer(const HttpFixtureServer&) = delete;
    HttpFixtureServer& operator=(const HttpFixtureServer&) = delete;

    std::uint16_t GetPort() const;

    /** "http://127.0.0.1:<port>", without a trailing slash. */
    std::string GetBaseUrl() const;

    /** The base address followed by the path (which starts with "/"). */
    std::string GetUrl(const std::string& path) const;

    /** What a path answers. A key with a query ("/a?b=c") matches only that query; one without a query
        matches the path with any query, unless a key with the exact query exists. */
    void Serve(const std::string& pathAndQuery, Response response);

    /** Answers 200 with the text as body, with its Content-Length. */
    void Serve(const std::string& pathAndQuery, const std::string& body);

    /** Lets every stalled body, and every later one, send its rest. */
    void Release();

    /** Waits until a body has stalled (sent its head and waits for Release); false when Release came
        first or after a minute. */
    bool WaitForStall();

    /** Every request answered or being answered, in the order they arrived. */
    std::vector<Request> GetRequests() const;

    /** Waits until at least the given number of requests arrived, at most a minute. */
    bool WaitForRequests(std::size_t count);

private:
    class Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace Corvane::Testing
