// The launcher's HTTP client: one recipe for every client, shareable between
// threads. Its transfers run on one driver thread of its own (core/net/
// curl_driver.hpp), which pools connections, DNS answers and TLS sessions and
// multiplexes requests to one host over a shared HTTP/2 connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <curl/curl.h>

#include "core/support/async.hpp"
#include "core/support/error.hpp"
#include "core/support/record.hpp"

namespace asio {
class thread_pool;
}

namespace corvanel {

class CurlDriver;

struct HttpClientOptions {
    std::string user_agent = "corvanel-client/1.0.5 (private launcher)";
    std::chrono::milliseconds connect_timeout{15'000};
    std::chrono::milliseconds request_timeout{300'000};  // the whole request, body included
    long max_redirects = 10;
    std::string ca_file;  // extra trust anchors; tests only

    // Downloads (core/net/download.hpp): the wait after a failed attempt is the
    // attempt's number times this step.
    std::chrono::milliseconds download_retry_step{400};
    // Where downloads check, hash and write files: the runtime's blocking pool
    // in the application; nullptr: a small pool of the client's own.
    asio::thread_pool* blocking_pool = nullptr;
};

// The recipe's options, with the CA file of the build.
HttpClientOptions default_http_options();

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The most bytes of a reply body read into memory, counted after decoding: a
// gzip body of a few MiB can decode to gigabytes, and a body may never end.
// Each kind of reply gets room over the largest its service sends.
inline constexpr std::uint64_t mebibyte = 1024 * 1024;
// JSON answers of web services: Mojang's version manifest (about 0.3 MiB),
// version documents (up to 0.1 MiB), Fabric's lists (under 1 MiB), Adoptium,
// the update feed, the online service.
inline constexpr std::uint64_t api_reply_limit = 8 * mebibyte;
// Short answers: the Microsoft, Xbox and Minecraft services' tokens and
// profiles, a skin image, Spotify's oEmbed, the presence configuration (each a
// few KiB).
inline constexpr std::uint64_t small_reply_limit = 1 * mebibyte;
// Modrinth: a popular project's whole version list runs to several MiB.
inline constexpr std::uint64_t modrinth_reply_limit = 64 * mebibyte;
// The launcher's own update package, held whole to check its signature.
inline constexpr std::uint64_t update_package_limit = 256 * mebibyte;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    std::string body;
    std::chrono::milliseconds timeout{0};  // 0: the client's request timeout
    // A redirect to a plain-http address fails the request; a request to an
    // https address never leaves https whatever this says.
    bool https_redirects_only = false;
    std::uint64_t max_body = api_reply_limit;  // a longer body fails the request
    // A transfer that fails after the reply head arrived (a cut body, the
    // timeout while reading it) ends as that response with `body_cut` set.
    bool keep_cut_reply = false;
};

struct HttpResponse {
    long status = 0;
    HttpHeaders headers;  // of the final response, names in lower case
    std::string body;
    std::string final_url;
    bool body_cut = false;  // see HttpRequest::keep_cut_reply; `body` is then empty
};

class HttpClient {
public:
    explicit HttpClient(HttpClientOptions options);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    const HttpClientOptions& options() const { return options_; }

    // Sends one request and ends with the whole body, holding no thread while
    // it waits: the caller resumes on its own executor. Any status is a
    // response; only a request that cannot be made or completed is an error
    // (kind `cancelled` once the client has been shut down).
    Async<Result<HttpResponse>> request(HttpRequest request) const;

    // Applies the recipe (timeouts, redirects, protocols, TLS, pooling) and
    // the address to an easy handle, for transfers run on this client's driver.
    // A transfer that starts on https is never redirected to plain http, where
    // its body could be changed on the way.
    void configure(CURL* easy, const std::string& url) const;

    // Lets a transfer to `url` wait for its host's shared HTTP/2 connection
    // rather than open one of its own, once the host is known to speak
    // HTTP/2. Before that, waiting would queue every transfer to the host
    // behind a first connection that may never finish its handshake: curl
    // lets waiting transfers go one at a time, and none counts its timeout
    // while it waits.
    void share_connection(CURL* easy, std::string_view url) const;
    // Learns from a transfer to `url` that has ended whether its host speaks
    // HTTP/2.
    void learn_protocol(CURL* easy, std::string_view url) const;

    // The driver that runs this client's transfers.
    const std::shared_ptr<CurlDriver>& driver() const { return driver_; }

    // The pool for downloads' disk work (see HttpClientOptions::blocking_pool).
    asio::thread_pool& blocking_pool() const;

    // Ends every request and download in flight with a cancellation and
    // refuses later ones. The exit path calls it before the executors that
    // callers resume on are stopped.
    void shut_down() const;

private:
    struct Shared;
    HttpClientOptions options_;
    std::unique_ptr<Shared> shared_;
    std::shared_ptr<CurlDriver> driver_;
    mutable std::once_flag own_pool_once_;
    mutable std::unique_ptr<asio::thread_pool> own_pool_;
};

using HttpClientPtr = std::shared_ptr<const HttpClient>;

Result<HttpClientPtr> build_http_client(HttpClientOptions options = default_http_options());

// "HTTP status 404 Not Found" for statuses 400 to 599.
std::string http_status_text(long status);

// The failure of a reply with a status of 400 to 599: its status text, with
// the kind a caller and the page tell apart (404 and 410 not found, 429 rate
// limited with the wait its Retry-After or X-Ratelimit-Reset gives, 5xx the
// service failing, any other status refused, with what the body says as its
// cause and `said`).
Error http_status_error(long status, const HttpHeaders& headers = {}, std::string_view body = {});
Error http_status_error(const HttpResponse& response);

// The same failure in other words: the page still reads its kind, the
// service's own words and the wait it asked for.
Error reworded_error(const Error& cause, std::string text);

// The failure of a transfer curl could not complete, with the kind of the
// cause (offline or unreachable, timed out) and curl's own text.
Error http_transport_error(CURLcode code, const char* error_text);

// "<host> sent a reply too large to read (more than N MiB)".
std::string reply_too_large_text(std::string_view url, std::uint64_t max_body);

// GET; the whole body, at most `max_body` bytes. Fails with "GET <url>" over
// the client's error or status.
Async<Result<std::string>> http_get_bytes(const HttpClient& client, std::string url,
                                          std::uint64_t max_body = api_reply_limit);

// GET, then the body read strictly into T; "unexpected JSON from <url>" over the reader's error.
template <class T>
Async<Result<T>> fetch_json(const HttpClient& client, std::string url, std::uint64_t max_body = api_reply_limit) {
    CO_TRY_AWAIT(auto body, http_get_bytes(client, url, max_body));
    co_return read_json_text<T>(body).map_error(context("unexpected JSON from " + url));
}

}  // namespace corvanel
