#include "core/net/http.hpp"

#include <array>
#include <mutex>

#include "build_config.hpp"
#include "core/support/text.hpp"

namespace corvanel {

struct HttpClient::Shared {
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<Shared*>(self)->locks[data].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) { static_cast<Shared*>(self)->locks[data].unlock(); }
};

namespace {

std::once_flag curl_init_once;

size_t append_body(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// Keeps only the headers of the last response of a redirect chain.
size_t collect_header(char* data, size_t size, size_t count, void* out) {
    auto& headers = *static_cast<HttpHeaders*>(out);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        headers.clear();
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        headers.emplace_back(to_lower_ascii(trim_ascii(line.substr(0, colon))),
                             std::string(trim_ascii(line.substr(colon + 1))));
    }
    return size * count;
}

const char* reason_phrase(long status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 413:
            return "Payload Too Large";
        case 415:
            return "Unsupported Media Type";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        default:
            return "";
    }
}

}  // namespace

HttpClientOptions default_http_options() {
    HttpClientOptions options;
    options.ca_file = build_config::ca_file;
    return options;
}

HttpClient::HttpClient(HttpClientOptions options) : options_(std::move(options)), shared_(std::make_unique<Shared>()) {
    std::call_once(curl_init_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    shared_->share = curl_share_init();
    if (shared_->share) {
        curl_share_setopt(shared_->share, CURLSHOPT_LOCKFUNC, &Shared::lock);
        curl_share_setopt(shared_->share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
        curl_share_setopt(shared_->share, CURLSHOPT_USERDATA, shared_.get());
        curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
}

HttpClient::~HttpClient() {
    if (shared_->share) curl_share_cleanup(shared_->share);
}

void HttpClient::configure(CURL* easy) const {
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, options_.user_agent.c_str());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.request_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, options_.max_redirects);
    // Only web addresses, also where a redirect points.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options_.ca_file.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, options_.ca_file.c_str());
    if (shared_->share) curl_easy_setopt(easy, CURLOPT_SHARE, shared_->share);
}

Result<HttpResponse> HttpClient::send(const HttpRequest& request) const {
    CURL* easy = curl_easy_init();
    if (!easy) return fail("cannot start an HTTP request");
    configure(easy);
    HttpResponse response;
    char error_buffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &append_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &collect_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &response.headers);
    if (request.timeout.count() > 0)
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    if (request.method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
        if (request.method == "POST" || !request.body.empty()) {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        }
        if (request.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    curl_slist* header_list = nullptr;
    for (const auto& [name, value] : request.headers)
        header_list = curl_slist_append(header_list, (name + ": " + value).c_str());
    if (header_list) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list);

    CURLcode code = curl_easy_perform(easy);
    if (code == CURLE_OK) {
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.status);
        char* final_url = nullptr;
        curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &final_url);
        if (final_url) response.final_url = final_url;
    }
    curl_slist_free_all(header_list);
    curl_easy_cleanup(easy);
    if (code != CURLE_OK) {
        std::string why = error_buffer[0] ? error_buffer : curl_easy_strerror(code);
        return fail(why);
    }
    return response;
}

Result<HttpClientPtr> build_http_client(HttpClientOptions options) {
    auto client = std::make_shared<const HttpClient>(std::move(options));
    CURL* probe = curl_easy_init();
    if (!probe) return fail(Error("the HTTP library could not start").add_context("cannot build HTTP client"));
    curl_easy_cleanup(probe);
    return HttpClientPtr(client);
}

std::string http_status_text(long status) {
    std::string text = "HTTP status " + std::to_string(status);
    if (const char* reason = reason_phrase(status); *reason) text += std::string(" ") + reason;
    return text;
}

Async<Result<HttpResponse>> HttpClient::request(HttpRequest request) const {
    auto sent = offload(blocking_pool(), [this, request = std::move(request)] { return send(request); });
    co_return co_await std::move(sent);
}

Async<Result<std::string>> http_get_bytes(const HttpClient& client, std::string url) {
    HttpRequest request;
    request.url = url;
    auto sending = client.request(std::move(request));
    auto response = co_await std::move(sending);
    if (!response) co_return fail(std::move(response.error().add_context("GET " + url)));
    if (response->status >= 400 && response->status <= 599)
        co_return fail(Error(http_status_text(response->status)).add_context("GET " + url));
    co_return std::move(response->body);
}

}  // namespace corvanel
