// The two origins the view loads from: the embedded interface (app origin) and
// local files inside the opened folders (asset origin). Local files go to
// WebKit as streams it reads off the main loop, whole or as one byte range.
#include <sys/stat.h>

#include <algorithm>

#include "shell/file_range.hpp"
#include "shell/gtk_shell.hpp"

namespace corvanel {

namespace {

// Responses above this are sent in pieces; the page asks again for the rest.
constexpr std::uint64_t max_range_bytes = 4 * 1024 * 1024;

// Sends one answer for the request. The body and headers stay the caller's to release afterwards:
// the response keeps its own references, so the stream lives on while WebKit reads it. The length
// must match what the stream yields, since it is announced as the content's size.
void respond(WebKitURISchemeRequest* request, int status, const char* reason, const std::string& content_type,
             GInputStream* body, gint64 length, SoupMessageHeaders* headers) {
    auto* response = webkit_uri_scheme_response_new(body, length);
    webkit_uri_scheme_response_set_status(response, status, reason);
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    // The response takes its own reference; callers keep theirs.
    if (headers) webkit_uri_scheme_response_set_http_headers(response, soup_message_headers_ref(headers));
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

void respond_bytes(WebKitURISchemeRequest* request, int status, const char* reason, const std::string& content_type,
                   std::string bytes, SoupMessageHeaders* headers) {
    // The bytes move to the heap because WebKit may read them after this function has returned.
    // The GBytes owns the string and deletes it through the callback once the last reference, the
    // stream's included, is gone; the unrefs below drop only the local ones.
    auto* heap = new std::string(std::move(bytes));
    GBytes* data = g_bytes_new_with_free_func(
        heap->data(), heap->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, heap);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
    respond(request, status, reason, content_type, stream, static_cast<gint64>(g_bytes_get_size(data)), headers);
    g_object_unref(stream);
    g_bytes_unref(data);
}

// Headers shared by asset answers, refusals included. The caller owns the result and must unref it
// once the response has its own reference.
SoupMessageHeaders* asset_headers() {
    auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The page (app origin) fetches and plays these cross-origin.
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "corvanel://localhost");
    // Tells a media player it can seek by asking for ranges.
    soup_message_headers_append(headers, "Accept-Ranges", "bytes");
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    return headers;
}

// Builds its own headers, so a caller that already holds some must release them itself. The
// cross-origin header lets the page read the status and reason instead of seeing a bare network
// failure.
void refuse(WebKitURISchemeRequest* request, int status, const char* reason, const std::string& why) {
    auto* headers = asset_headers();
    respond_bytes(request, status, reason, "text/plain", why, headers);
    soup_message_headers_unref(headers);
}

}  // namespace

void serve_app_request(const ShellContext& context, WebKitURISchemeRequest* request) {
    std::vector<std::string> misses;
    const char* path = webkit_uri_scheme_request_get_path(request);
    const EmbeddedAsset* asset = resolve_asset(context.assets, path ? path : "", &misses);
    for (const auto& line : misses) g_debug("%s", line.c_str());
    if (!asset) {
        respond_bytes(request, 404, "Not Found", "text/plain", "not found", nullptr);
        return;
    }
    auto plain = decompress_asset(*asset);
    if (!plain) {
        respond_bytes(request, 500, "Internal Server Error", "text/plain", plain.error().text(), nullptr);
        return;
    }
    auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // A local scheme's module scripts load in CORS mode, even from their own origin.
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "corvanel://localhost");
    // The policy goes only on HTML answers, as it governs the document that carries it.
    if (is_html_asset(*asset))
        soup_message_headers_append(headers, "Content-Security-Policy", context.page_policy.c_str());
    respond_bytes(request, 200, "OK", asset->content_type, std::move(*plain), headers);
    soup_message_headers_unref(headers);
}

// Each check runs only once the one before has passed: an address that does not parse gives 400, a
// path the scope rejects 403, a file stat cannot find 404. Only then is the range weighed against
// the file's size.
void serve_asset_request(const AssetScope& scope, WebKitURISchemeRequest* request) {
    auto requested = asset_url_path(webkit_uri_scheme_request_get_uri(request));
    if (!requested) return refuse(request, 400, "Bad Request", requested.error().text());
    auto path = scope.resolve(*requested);
    if (!path) return refuse(request, 403, "Forbidden", path.error().text());

    struct stat info {};
    if (::stat(path->c_str(), &info) != 0) return refuse(request, 404, "Not Found", "no such file");
    auto size = static_cast<std::uint64_t>(info.st_size);
    std::optional<std::string_view> range_header;
    auto* request_headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* range_text = request_headers ? soup_message_headers_get_one(request_headers, "Range") : nullptr;
    if (range_text) range_header = range_text;
    auto range = parse_range(range_header, size);
    std::string type = asset_content_type(*path);

    auto* headers = asset_headers();
    if (range.outcome == RangeOutcome::unsatisfiable) {
        std::string total = "bytes */" + std::to_string(size);
        soup_message_headers_append(headers, "Content-Range", total.c_str());
        respond_bytes(request, 416, "Range Not Satisfiable", "text/plain", "", headers);
    } else if (range.outcome == RangeOutcome::partial) {
        ByteRange part = range.range;
        // The last byte is inclusive, hence the minus one. Bytes 0 to 9999999 of a 10000000-byte
        // file shrink to 0 to 4194303, announced as "bytes 0-4194303/10000000"; a range already
        // within 4 MiB keeps its end.
        part.last = std::min(part.last, part.first + max_range_bytes - 1);
        auto stream = open_file_range(*path, part);
        if (!stream) {
            soup_message_headers_unref(headers);
            return refuse(request, 404, "Not Found", stream.error().text());
        }
        std::string content_range =
            "bytes " + std::to_string(part.first) + "-" + std::to_string(part.last) + "/" + std::to_string(size);
        soup_message_headers_append(headers, "Content-Range", content_range.c_str());
        respond(request, 206, "Partial Content", type, *stream, static_cast<gint64>(part.length()), headers);
        g_object_unref(*stream);
    } else {
        // The whole file is sent without the piece limit, which applies only to range answers. A
        // directory passes the stat above but cannot be opened for reading, so it ends as 404.
        GFile* file = g_file_new_for_path(path->c_str());
        GError* error = nullptr;
        GFileInputStream* stream = g_file_read(file, nullptr, &error);
        g_object_unref(file);
        if (!stream) {
            std::string why = error ? error->message : "cannot read";
            g_clear_error(&error);
            soup_message_headers_unref(headers);
            return refuse(request, 404, "Not Found", why);
        }
        respond(request, 200, "OK", type, G_INPUT_STREAM(stream), static_cast<gint64>(size), headers);
        g_object_unref(stream);
    }
    soup_message_headers_unref(headers);
}

}  // namespace corvanel
