/*
 * Sends one authorized request and sorts the outcome into a JSON value or an error. A failed
 * transfer ends at once with context added, and a 2xx status returns the parsed body. Any other
 * status first becomes an error of its own, whose text is then replaced by the service's sentence
 * or, without one, by a standard sentence.
 */
#include "core/online/service.hpp"

#include "core/net/http_status.hpp"

namespace corvanel {

namespace {

// "The online service said <code> <reason>."
std::string online_status_text(long status) {
    std::string_view reason = http_reason_phrase(status);
    // A code without a registered phrase, such as 599, reads "599 <unknown status code>."
    if (reason.empty()) reason = "<unknown status code>";
    return "The online service said " + std::to_string(status) + " " + std::string(reason) + ".";
}

}  // namespace

Json json_or_null(const std::string& body) {
    auto node = parse_json_strict(body);
    if (!node) return Json(nullptr);
    return json_from_node(*node);
}

Async<Result<Json>> call_online_service(const HttpClient& client, OnlineCall call) {
    HttpRequest request;
    request.method = call.method;
    request.url = call.url;
    request.headers.emplace_back("Authorization", "Bearer " + call.token);
    request.timeout = online_request_timeout;
    if (call.body) {
        request.body = call.body->dump();
        request.headers.emplace_back("Content-Type", "application/json");
    }
    request.https_redirects_only = true;
    request.keep_cut_reply = true;

    auto sending = client.request(std::move(request));
    auto reply = co_await std::move(sending);
    if (!reply) co_return fail(std::move(reply.error().add_context("Corvanel's online service is not reachable")));

    // A cut body is not parsed, because a prefix can be valid JSON by itself: "12" cut from "123"
    // would pass as a number.
    Json value = reply->body_cut ? Json(nullptr) : json_or_null(reply->body);
    if (reply->status >= 200 && reply->status <= 299) co_return value;
    // The status tells the kind (busy, failing, refusing) and the wait; the
    // service's own sentence, where it sends one, is what the player reads.
    Error status = reply->status >= 400 && reply->status <= 599 ? http_status_error(reply->status, reply->headers)
                                                                : Error(online_status_text(reply->status));
    // An empty, cut or non-JSON error body is null here and falls through to the status sentence.
    if (value.is_object()) {
        if (auto error = value.find("error"); error != value.end() && error->is_string()) {
            Error told = reworded_error(status, error->get<std::string>());
            if (told.kind() == ErrorKind::refused) told.set_said(error->get<std::string>());
            co_return fail(std::move(told));
        }
    }
    co_return fail(reworded_error(status, online_status_text(reply->status)));
}

}  // namespace corvanel
