/*
 * Runs HTTP requests through libcurl on a driver and turns each outcome into a response or an
 * error with a kind. A request becomes a heap object holding the easy handle and every buffer curl
 * writes to; it is set up with the client's recipe, launched on the driver, and read by the
 * waiting coroutine once the transfer's code comes back. Two things carry over between transfers:
 * a curl share handle with TLS sessions, and the set of hosts last seen on HTTP/2, read before a
 * transfer and updated after it. A reply with status 404 or 500 is still a response at this level;
 * the GET helper at the end makes it an error.
 */
#include "core/net/http.hpp"

#include "core/net/http_status.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

#include <asio/async_result.hpp>
#include <asio/thread_pool.hpp>

#include "build_config.hpp"
#include "core/net/curl_driver.hpp"
#include "core/support/text.hpp"

namespace corvanel {

// TLS sessions are shared by every transfer of the client, so a new
// connection to a known host resumes its session.
struct HttpClient::Shared {
    // Null when curl could not create it; transfers then run without sharing sessions.
    CURLSH* share = nullptr;
    // One mutex for each kind of data curl can share, indexed by the curl_lock_data value it
    // passes to the callbacks.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    // Hosts ("host:port") whose last answer came over HTTP/2.
    std::mutex multiplexing_hosts_lock;
    std::set<std::string, std::less<>> multiplexing_hosts;

    // curl calls this pair around its use of shared data. They are static because curl takes plain
    // function pointers; `self` is the CURLSHOPT_USERDATA pointer set in the constructor, so the
    // Shared object must outlive the share handle.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<Shared*>(self)->locks[data].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) { static_cast<Shared*>(self)->locks[data].unlock(); }
};

namespace {

std::once_flag curl_init_once;

// "host:port" of an https address in lower case; empty for anything else.
std::string https_host(std::string_view url) {
    // The scheme is matched in lower case only. What follows it is cut at the first '/', '?' or
    // '#', so "Host:8443/a?b" becomes "host:8443", the key of the HTTP/2 host set.
    constexpr std::string_view scheme = "https://";
    if (!url.starts_with(scheme)) return {};
    url.remove_prefix(scheme.size());
    return to_lower_ascii(url.substr(0, url.find_first_of("/?#")));
}

// The body as it arrives, decoded: a reply past its limit stops the transfer.
struct BodyReader {
    // Points at the response's body and does not own it.
    std::string* body = nullptr;
    std::uint64_t max_body = 0;
    bool too_large = false;
};

// curl's write callback, called for each decoded piece of the body. Any return value other than
// the piece's length makes curl fail the transfer.
size_t append_body(char* data, size_t size, size_t count, void* out) {
    auto& reader = *static_cast<BodyReader*>(out);
    std::size_t length = size * count;
    // Compares with the room left rather than adding the sizes, so nothing can wrap around. With a
    // limit of 100 and 90 bytes held, a piece of 10 fits and a piece of 11 stops the transfer. The
    // min keeps the subtraction from going below zero.
    if (length > reader.max_body - std::min<std::uint64_t>(reader.max_body, reader.body->size())) {
        // curl reports only a write error for this, so the flag is what lets outcome() name the
        // real cause.
        reader.too_large = true;
        return CURL_WRITEFUNC_ERROR;
    }
    reader.body->append(data, length);
    return length;
}

// "host:port" of an address, for messages.
std::string_view host_of(std::string_view url) {
    if (auto scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
    url = url.substr(0, url.find_first_of("/?#"));
    // Drops a user name and password, so messages do not show them: "user:pw@host:81" gives
    // "host:81". The path is cut off first, so an '@' inside it is not mistaken for this
    // separator.
    if (auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
    return url;
}

bool starts_https(std::string_view url) { return to_lower_ascii(url.substr(0, 8)) == "https://"; }

// Keeps only the headers of the last response of a redirect chain.
size_t collect_header(char* data, size_t size, size_t count, void* out) {
    // Called once per header line. A status line starts a new response and clears what the
    // previous one left; the blank line that ends a head has no colon and is skipped. Splitting at
    // the first colon keeps later ones in the value, and lower-case names let header_value compare
    // exactly.
    auto& headers = *static_cast<HttpHeaders*>(out);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        headers.clear();
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        headers.emplace_back(to_lower_ascii(trim_ascii(line.substr(0, colon))),
                             std::string(trim_ascii(line.substr(colon + 1))));
    }
    // curl treats a shorter count as a failure, so lines that were skipped are reported as
    // consumed too.
    return size * count;
}

// One request on the driver: the easy handle with everything it points to,
// alive until the transfer has left the multi handle.
struct RequestTransfer final : CurlDriver::Operation {
    explicit RequestTransfer(HttpRequest asked) : request(std::move(asked)), easy(curl_easy_init()) {}
    ~RequestTransfer() override {
        curl_slist_free_all(header_list);
        if (easy) curl_easy_cleanup(easy);
    }

    // Order matters: configure() writes the client's defaults, and the request's own timeout and
    // redirect rule then replace them. curl keeps the pointers given here to the buffers, so this
    // object must stay at its address until the transfer is over.
    void set_up(const HttpClient& client) {
        client.configure(easy, request.url);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
        body_reader = {&response.body, request.max_body, false};
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &append_body);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body_reader);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &collect_header);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &response.headers);
        client.share_connection(easy, request.url);
        // Zero leaves the client's request timeout from configure() in place.
        if (request.timeout.count() > 0)
            curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
        if (request.https_redirects_only) curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        if (request.method == "GET") {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else {
            // A POST gets its body fields even when the body is empty, so it goes out with length
            // 0. A GET takes the branch above, and its `body` is not sent.
            if (request.method == "POST" || !request.body.empty()) {
                // curl does not copy this data; it reads request.body during the transfer. The
                // explicit size lets the body contain zero bytes.
                curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
                curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            }
            // Changes only the method word. A PUT with a body is built as a POST and sent as
            // "PUT"; a DELETE without one is built as a GET and sent as "DELETE".
            if (request.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
        // curl_slist_append copies the text, so the temporary string may go; the list itself must
        // live as long as the transfer and is freed in the destructor.
        for (const auto& [name, value] : request.headers)
            header_list = curl_slist_append(header_list, (name + ": " + value).c_str());
        if (header_list) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list);
    }

    void begin(CurlDriver& driver) override {
        driver.add(easy, [this, &driver](CURLcode code) {
            completion(code);
            driver.finished(*this);  // may free this object: the last thing done here
        });
    }
    // Ends the wait of a transfer that will not run to its end, with the code that outcome()
    // reports as `cancelled`.
    void abandon() override { completion(CURLE_ABORTED_BY_CALLBACK); }

    // Call once, after the transfer has ended: it moves the response out. The checks go from the
    // most specific cause to the most general. The size check precedes the cut-reply handling, so
    // an oversized body fails even with keep_cut_reply set.
    Result<HttpResponse> outcome(const HttpClient& client, CURLcode code) {
        client.learn_protocol(easy, request.url);
        if (code == CURLE_ABORTED_BY_CALLBACK) return fail("the request was cancelled", ErrorKind::cancelled);
        if (body_reader.too_large) return fail(reply_too_large_text(request.url, request.max_body));
        // Tells a refused redirect to plain http from other unsupported schemes by looking at the
        // address curl stopped at. The text belongs to the easy handle, so it is copied into the
        // message.
        if (code == CURLE_UNSUPPORTED_PROTOCOL && starts_https(request.url)) {
            char* refused = nullptr;
            curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &refused);
            if (refused && to_lower_ascii(std::string_view(refused).substr(0, 7)) == "http://")
                return fail("redirected to an insecure address: " + std::string(refused));
        }
        if (code != CURLE_OK) {
            // Stays 0 when no response came. A 200 whose body then timed out counts as an arrived
            // head; a 302 whose target could not be reached does not, since its status is not the
            // final answer.
            long status = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            // No head yet, or the failure came while following a redirect.
            bool head_arrived = status != 0 && (status < 300 || status > 399);
            if (!request.keep_cut_reply || !head_arrived) return fail(http_transport_error(code, error_text));
            // The partial body is dropped so no caller can take it for a whole one; status,
            // headers and final address are still filled in below.
            response.body.clear();
            response.body_cut = true;
        }
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.status);
        char* final_url = nullptr;
        curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &final_url);
        if (final_url) response.final_url = final_url;
        return std::move(response);
    }

    HttpRequest request;
    CURL* easy = nullptr;
    curl_slist* header_list = nullptr;
    HttpResponse response;
    BodyReader body_reader;
    // curl writes its message here, so it must live as long as the handle. It starts empty, which
    // http_transport_error reads as "no message" and replaces with curl's general text for the
    // code.
    char error_text[CURL_ERROR_SIZE] = {};
    // Filled in by run_on_driver before launch; begin() and abandon() are the two places that call
    // it.
    Completion<CURLcode> completion;
};

// Hands the transfer to the driver; the awaiting coroutine resumes on its own
// executor with the transfer's code.
template <class Token>
auto run_on_driver(std::shared_ptr<CurlDriver> driver, std::shared_ptr<RequestTransfer> transfer, Token&& token) {
    return asio::async_initiate<Token, void(CURLcode)>(
        [](auto handler, std::shared_ptr<CurlDriver> driver, std::shared_ptr<RequestTransfer> transfer) {
            // The completion must be in place before launch, because the driver may end or abandon
            // the transfer as soon as it has it.
            transfer->completion = Completion<CURLcode>(std::move(handler));
            driver->launch(std::move(transfer));
        },
        token, std::move(driver), std::move(transfer));
}

}  // namespace

HttpClientOptions default_http_options() {
    HttpClientOptions options;
    options.ca_file = build_config::ca_file;
    return options;
}

HttpClient::HttpClient(HttpClientOptions options) : options_(std::move(options)), shared_(std::make_unique<Shared>()) {
    // curl's global setup is process-wide, so it runs once however many clients are built, and
    // before this client's first other curl call.
    std::call_once(curl_init_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    shared_->share = curl_share_init();
    // The lock callbacks and their user data are set before any transfer can use the share. Only
    // TLS sessions are shared through it.
    if (shared_->share) {
        curl_share_setopt(shared_->share, CURLSHOPT_LOCKFUNC, &Shared::lock);
        curl_share_setopt(shared_->share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
        curl_share_setopt(shared_->share, CURLSHOPT_USERDATA, shared_.get());
        curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    driver_ = std::make_shared<CurlDriver>();
}

HttpClient::~HttpClient() {
    // The driver first: its operations end, and disk jobs of the client's own
    // pool find it stopped rather than gone.
    driver_->shut_down();
    // Destroying the pool stops it and joins its threads, so no disk job is still running when the
    // driver pointer is dropped.
    own_pool_.reset();
    driver_.reset();
    // curl refuses to free a share that an easy handle still uses, so this comes after the driver
    // is gone.
    if (shared_->share) curl_share_cleanup(shared_->share);
}

void HttpClient::shut_down() const { driver_->shut_down(); }

asio::thread_pool& HttpClient::blocking_pool() const {
    if (options_.blocking_pool) return *options_.blocking_pool;
    // Made on first use, so a client that was given a pool, or that never asks for one, starts no
    // extra threads. call_once covers several threads asking at the same time.
    std::call_once(own_pool_once_, [this] { own_pool_ = std::make_unique<asio::thread_pool>(4); });
    return *own_pool_;
}

void HttpClient::configure(CURL* easy, const std::string& url) const {
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    // Keeps curl from using signals for timeouts, which is needed in a program with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, options_.user_agent.c_str());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.request_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, options_.max_redirects);
    // Only web addresses, also where a redirect points.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // The scheme a request starts with decides where it may be redirected: from https only to
    // https, from http to either.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, starts_https(url) ? "https" : "http,https");
    // HTTP/2 is offered over TLS only; plain http stays on HTTP/1.1.
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
    // curl unpacks gzip before calling the write callback, which is why body limits count decoded
    // bytes.
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 requires the certificate to match the host name.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options_.ca_file.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, options_.ca_file.c_str());
    if (shared_->share) curl_easy_setopt(easy, CURLOPT_SHARE, shared_->share);
}

void HttpClient::share_connection(CURL* easy, std::string_view url) const {
    std::string host = https_host(url);
    if (host.empty()) return;
    std::lock_guard guard(shared_->multiplexing_hosts_lock);
    if (shared_->multiplexing_hosts.contains(host)) curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
}

void HttpClient::learn_protocol(CURL* easy, std::string_view url) const {
    std::string host = https_host(url);
    if (host.empty()) return;
    // Stays 0 when there was no answer, which takes the erase branch below.
    long version = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version);
    std::lock_guard guard(shared_->multiplexing_hosts_lock);
    // No answer at all forgets the host too: its next connection may be the
    // one that stalls.
    if (version == CURL_HTTP_VERSION_2_0)
        shared_->multiplexing_hosts.insert(std::move(host));
    else
        shared_->multiplexing_hosts.erase(host);
}

// Creates and discards one easy handle, and asks the driver whether it is ready, so a curl that
// cannot start is reported here rather than on the first request.
Result<HttpClientPtr> build_http_client(HttpClientOptions options) {
    auto client = std::make_shared<const HttpClient>(std::move(options));
    CURL* probe = curl_easy_init();
    if (!probe || !client->driver()->ready()) {
        if (probe) curl_easy_cleanup(probe);
        return fail(Error("the HTTP library could not start").add_context("cannot build HTTP client"));
    }
    curl_easy_cleanup(probe);
    return HttpClientPtr(client);
}

std::string reply_too_large_text(std::string_view url, std::uint64_t max_body) {
    // Whole MiB, rounded down: 8388608 gives "8 MiB", 1572864 gives "1 MiB", and 1000 gives "1000
    // bytes".
    std::string limit =
        max_body >= mebibyte ? std::to_string(max_body / mebibyte) + " MiB" : std::to_string(max_body) + " bytes";
    return std::string(host_of(url)) + " sent a reply too large to read (more than " + limit + ")";
}

std::string http_status_text(long status) {
    std::string text = "HTTP status " + std::to_string(status);
    if (auto reason = http_reason_phrase(status); !reason.empty()) text += " " + std::string(reason);
    return text;
}

namespace {

// The first match wins. `name` must be in lower case, as collect_header stores names; the pointer
// is valid only as long as `headers` is unchanged.
const std::string* header_value(const HttpHeaders& headers, std::string_view name) {
    for (const auto& [key, value] : headers)
        if (key == name) return &value;
    return nullptr;
}

// Accepts digits only, apart from surrounding blanks: "120" gives 120, while "-1", "1.5", a date,
// an empty text and 4294967296 (too large for 32 bits) give nothing.
std::optional<std::uint32_t> whole_seconds(std::string_view text) {
    text = trim_ascii(text);
    std::uint32_t seconds = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return seconds;
}

// Retry-After in seconds (the form these services send; an HTTP date is left
// unread), else Modrinth's X-Ratelimit-Reset, the seconds until its window
// opens again.
std::optional<std::uint32_t> wait_from_headers(const HttpHeaders& headers) {
    // A header that is present but unreadable does not end the search: a Retry-After date with an
    // X-Ratelimit-Reset of 30 gives 30.
    for (std::string_view name : {"retry-after", "x-ratelimit-reset"})
        if (const std::string* value = header_value(headers, name))
            if (auto seconds = whole_seconds(*value)) return seconds;
    return std::nullopt;
}

// The order of `names` is the priority, whatever the order in the JSON. Fields that are empty or
// not strings are passed over, and the result points into `reply`.
const nlohmann::json* text_field(const nlohmann::json& reply, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (auto it = reply.find(name);
            it != reply.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
            return &*it;
    return nullptr;
}

// The service's own words in a refusal: the message field of a JSON body
// (Modrinth's "description", Fabric's and the sign-in chain's "message" or
// "errorMessage", OAuth's "error_description"), else a short plain-text body.
std::string service_words(const HttpHeaders& headers, std::string_view body) {
    // In bytes. JSON words are cut to this length, while a plain-text body longer than this is
    // ignored altogether.
    constexpr std::size_t longest = 300;
    body = trim_ascii(body);
    if (body.empty()) return {};
    if (body.front() == '{') {
        // Parses without exceptions. A body that starts like an object but is broken gives no
        // words; it is not retried as plain text.
        auto reply = nlohmann::json::parse(body, nullptr, false);
        if (reply.is_discarded() || !reply.is_object()) return {};
        const auto* words = text_field(
            reply, {"description", "error_description", "errorMessage", "message", "developerMessage", "error"});
        return words ? std::string(words->get_ref<const std::string&>().substr(0, longest)) : std::string();
    }
    const std::string* type = header_value(headers, "content-type");
    // A leading '<' catches a web page sent without a fitting content type; markup would be
    // useless in a message.
    bool html = (type && type->find("html") != std::string::npos) || body.front() == '<';
    if (html || body.size() > longest) return {};
    return std::string(body.substr(0, body.find('\n')));
}

}  // namespace

Error http_status_error(long status, const HttpHeaders& headers, std::string_view body) {
    Error error(http_status_text(status));
    if (status == 404 || status == 410) {
        error.set_kind(ErrorKind::not_found);
    } else if (status == 429) {
        error.set_kind(ErrorKind::rate_limited);
        // The wait is read for status 429 only, and stays unset when neither header gives a whole
        // number.
        if (auto wait = wait_from_headers(headers)) error.set_wait_s(*wait);
    } else if (status >= 500) {
        error.set_kind(ErrorKind::service_failing);
    } else if (status == 408) {
        error.set_kind(ErrorKind::timed_out);
    } else {
        error.set_kind(ErrorKind::refused);
    }
    // Only a refusal goes on to read the body; a 404, 408, 429 or 5xx keeps just its status text
    // and kind.
    if (error.kind() != ErrorKind::refused) return error;
    // The service's words become the cause: "HTTP status 400 Bad Request: <words>".
    std::string words = service_words(headers, body);
    if (words.empty()) return error;
    // Takes a copy of the words, because the next line moves the string away.
    Error told(words, error.kind());
    told.set_said(std::move(words));
    told.add_context(http_status_text(status));
    return told;
}

Error http_status_error(const HttpResponse& response) {
    return http_status_error(response.status, response.headers, response.body);
}

// Carries over the kind, the service's words and the wait; the old message text is replaced by
// `text`.
Error reworded_error(const Error& cause, std::string text) {
    Error out(std::move(text), cause.kind());
    if (!cause.said().empty()) out.set_said(cause.said());
    if (auto wait = cause.wait_s()) out.set_wait_s(*wait);
    return out;
}

Error http_transport_error(CURLcode code, const char* error_text) {
    Error error(error_text && error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(code)));
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
            error.set_kind(ErrorKind::offline);
            break;
        case CURLE_OPERATION_TIMEDOUT:
            error.set_kind(ErrorKind::timed_out);
            break;
        case CURLE_ABORTED_BY_CALLBACK:
            error.set_kind(ErrorKind::cancelled);
            break;
        // Other codes, such as a failed certificate check, keep the kind a new Error starts with.
        default:
            break;
    }
    return error;
}

// The coroutine keeps its own reference to the transfer, so the response and easy handle are still
// there when it resumes. It also uses the client after the wait, so the client must outlive the
// request.
Async<Result<HttpResponse>> HttpClient::request(HttpRequest request) const {
    auto transfer = std::make_shared<RequestTransfer>(std::move(request));
    if (!transfer->easy) co_return fail("cannot start an HTTP request");
    transfer->set_up(*this);
    auto running = run_on_driver(driver_, transfer, asio::use_awaitable);
    CURLcode code = co_await std::move(running);
    co_return transfer->outcome(*this, code);
}

Async<Result<std::string>> http_get_bytes(const HttpClient& client, std::string url, std::uint64_t max_body) {
    HttpRequest request;
    // Copied rather than moved, since the error messages below still need the address.
    request.url = url;
    request.max_body = max_body;
    auto sending = client.request(std::move(request));
    auto response = co_await std::move(sending);
    if (!response) co_return fail(std::move(response.error().add_context("GET " + url)));
    // Any other status passes with its body, so a 204 yields an empty string rather than an error.
    if (response->status >= 400 && response->status <= 599)
        co_return fail(std::move(http_status_error(*response).add_context("GET " + url)));
    co_return std::move(response->body);
}

}  // namespace corvanel
