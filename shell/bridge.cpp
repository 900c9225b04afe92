// The command bridge: calls from the page in, answers back. Every answer is an
// envelope {ok, value} or {ok: false, error, kind}; the page rejects with an
// Error that reads as the plain text and carries the kind. The envelope travels
// as JSON text the page parses itself: handed over as an object, WebKit
// rebuilds it with its keys in an order of its own.
#include "shell/bridge_script.hpp"
#include "shell/gtk_shell.hpp"

namespace corvanel {

PageCall::PageCall(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

PageCall::~PageCall() {
    if (!answered_) webkit_script_message_reply_return_error_message(reply_, "the call was dropped");
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
}

void PageCall::answer(const Json& envelope) {
    if (answered_) return;
    answered_ = true;
    std::string text = envelope_text(envelope);
    JSCValue* value = jsc_value_new_string(context_, text.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
}

void PageCall::resolve(const Json& value) { answer(resolved_envelope(value)); }

void PageCall::reject(const std::string& message) { reject(Error(message)); }

void PageCall::reject(const Error& error) {
    Json envelope{{"ok", false}};
    add_error_fields(envelope, error);
    answer(envelope);
}

// The page's calls, on the main thread. Only the app origin's own page holds the
// token; a frame of any other origin never receives the bridge.
void GtkShell::handle_page_message(JSCValue* message, WebKitScriptMessageReply* reply) {
    // The call object lives until it has answered; its last owner may be a
    // worker thread, so it is always released on the main loop.
    auto* raw = new PageCall(reply, jsc_value_get_context(message));
    std::shared_ptr<PageCall> call(raw, [this](PageCall* c) { run_on_main([c] { delete c; }); });

    char* text = jsc_value_to_json(message, 0);
    Json request = Json::parse(text ? text : "null", nullptr, false);
    g_free(text);
    if (!request.is_object() || !request["token"].is_string() || request["token"] != bridge_token_ ||
        !page_is_app_origin()) {
        call->reject("Commands are accepted only from the launcher's own page");
        return;
    }
    forget_start_replies();
    if (!request["cmd"].is_string()) {
        call->reject("A command call needs a command name");
        return;
    }
    std::string name = request["cmd"];
    Json args = request.contains("args") && request["args"].is_object() ? request["args"] : Json::object();

    if (is_shell_command(name)) {
        auto allowed =
            check_shell_permission(context_.permissions, name, CallOrigin{true, context_.config->window.label});
        if (!allowed) return call->reject(allowed.error().text());
        return call_shell_command(name, args, call);
    }
    if (!backend_) return call->reject(unknown_command_error(name));
    ReplyFn reply_fn = [this, call](Result<Json> answer) {
        run_on_main([call, answer = std::move(answer)] {
            if (answer) {
                call->resolve(*answer);
            } else {
                call->reject(answer.error());
            }
        });
    };
    if (!dispatch_command(*backend_, name, args, std::move(reply_fn))) call->reject(unknown_command_error(name));
}

}  // namespace corvanel
