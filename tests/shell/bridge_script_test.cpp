#include "shell/bridge_script.hpp"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>
#include <vector>

#include "app/dispatch.hpp"
#include "app/startup_replies.hpp"
#include "tests/support/command_harness.hpp"
#include "tests/support/hang_guard.hpp"
#include "tests/support/instance_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::CommandHarness;
using testing::hang_guard;
using testing::TempDir;

// The bridge as the page runs it, in a bare script engine: the page's location
// and its message channel stood in, nothing else.
class Page {
public:
    explicit Page(const std::string& script) : context_(jsc_context_new()) {
        run("var window = globalThis; var location = {protocol: 'corvanel:'};"
            "window.webkit = {messageHandlers: {ipc: {postMessage: () => null}}};");
        loaded = run(script);
    }
    ~Page() { g_object_unref(context_); }
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    // `expression` as JSON text, or "exception: <message>".
    std::string json_of(const std::string& expression) { return run("JSON.stringify(" + expression + ")"); }

    // The completion value's text, or "exception: <message>".
    std::string run(const std::string& code) {
        JSCValue* value = jsc_context_evaluate(context_, code.c_str(), -1);
        std::string out;
        if (JSCException* exception = jsc_context_get_exception(context_)) {
            out = std::string("exception: ") + jsc_exception_get_message(exception);
            jsc_context_clear_exception(context_);
        } else {
            char* text = jsc_value_to_string(value);
            out = text;
            g_free(text);
        }
        if (value) g_object_unref(value);
        return out;
    }

    std::string loaded;  // what the bridge script's run gave: "undefined" unless it threw

private:
    JSCContext* context_;
};

// A script literal the test writes itself, ASCII only.
std::string literal(const std::string& text) { return Json(text).dump(-1, ' ', true); }

std::vector<std::string> commands_of(const std::vector<StartupReply>& replies) {
    std::vector<std::string> out;
    for (const auto& reply : replies) out.push_back(reply.command);
    return out;
}

Json carried(const std::vector<StartupReply>& replies) {
    Json out = Json::object();
    for (const auto& reply : replies) out[reply.command] = reply.value;
    return out;
}

class StartReplies : public ::testing::Test {
protected:
    void SetUp() override { h.app.data_dir = data.path(); }

    // Asked from the loop the page's calls are dispatched on, as the window asks them.
    std::vector<StartupReply> ask(std::span<const std::string_view> commands) {
        std::vector<StartupReply> replies;
        DispatchCall to_dispatcher = [this](std::string_view name, const Json& args, ReplyFn reply) {
            return dispatch(h.ctx(), name, args, std::move(reply));
        };
        h.shell.run_on_main_and_wait([&] { replies = ask_startup_replies(to_dispatcher, commands, hang_guard); });
        return replies;
    }

    TempDir data;
    CommandHarness h;
};

TEST_F(StartReplies, ThePageStartsFromWhatItsCallsWouldHaveBeenAnswered) {
    // A name that would break a script pasted in as it is: line ends older parsers
    // know, the end of a script element, quotes, and the template's own placeholders.
    const std::string name = "</script>\u2028\u2029\"'\\ @START_REPLIES@ @MAX_DEPTH@ é";
    testing::save_instance(data.path(), testing::sample_meta("a", name));

    auto replies = ask(startup_commands);
    ASSERT_EQ(commands_of(replies),
              (std::vector<std::string>{"app_info", "get_settings", "list_accounts", "list_instances"}));
    std::string script = bridge_script("token", R"({"page": "dark"})", carried(replies));
    EXPECT_EQ(script.find("</"), std::string::npos);
    EXPECT_EQ(script.find("\u2028"), std::string::npos);
    EXPECT_EQ(script.find("\u2029"), std::string::npos);

    Page page(script);
    ASSERT_EQ(page.loaded, "undefined");
    EXPECT_EQ(page.json_of("__CORVANEL__.startTheme"), R"({"page":"dark"})");
    page.run("var taken = {}; for (const c of " + Json(commands_of(replies)).dump() +
             ") taken[c] = __CORVANEL__.takeStartReply(c);");
    EXPECT_EQ(page.json_of("taken.list_instances.value[0].name === " + literal(name)), "true");
    for (std::string_view command : startup_commands) {
        SCOPED_TRACE(std::string(command));
        // The text the page's own call would receive now, read as the page reads it.
        auto answer = h.call(command);
        ASSERT_TRUE(answer) << answer.error();
        std::string channel = envelope_text(resolved_envelope(*answer));
        EXPECT_EQ(page.json_of("taken." + std::string(command)),
                  page.json_of("{value: JSON.parse(" + literal(channel) + ").value}"));
        // Handed out once: a later refresh asks the back end.
        EXPECT_EQ(page.json_of("__CORVANEL__.takeStartReply('" + std::string(command) + "')"), "null");
    }
}

TEST(StartReplyLimit, AReplyTooLongToCarryIsLeftOutAndThePageAsksIt) {
    // The envelope adds {"ok":true,"value":[""]} around the name: 24 bytes.
    auto list_of = [](std::size_t text_size) { return Json::array({std::string(text_size - 24, 'x')}); };
    Json replies{{"app_info", Json{{"version", "1.0"}}},
                 {"list_instances", list_of(start_reply_limit + 1)},
                 {"list_accounts", list_of(start_reply_limit)}};
    Page page(bridge_script("token", "{}", replies));
    ASSERT_EQ(page.loaded, "undefined");
    EXPECT_EQ(page.json_of("__CORVANEL__.takeStartReply('list_instances')"), "null");
    EXPECT_EQ(page.json_of("__CORVANEL__.takeStartReply('list_accounts').value[0].length"),
              std::to_string(start_reply_limit - 24));
    EXPECT_EQ(page.json_of("__CORVANEL__.takeStartReply('app_info')"), R"({"value":{"version":"1.0"}})");
}

TEST_F(StartReplies, OneThatFailsOrIsUnknownIsLeftOutAndThePageAsksIt) {
    // get_instance without its id fails in the reading of its arguments.
    const std::string_view commands[] = {"app_info", "get_instance", "no_such_command", "list_accounts"};
    auto replies = ask(commands);
    EXPECT_EQ(commands_of(replies), (std::vector<std::string>{"app_info", "list_accounts"}));

    Page page(bridge_script("token", "{}", carried(replies)));
    EXPECT_EQ(page.json_of("__CORVANEL__.takeStartReply('get_instance')"), "null");
    EXPECT_EQ(page.json_of("__CORVANEL__.takeStartReply('no_such_command')"), "null");
    EXPECT_EQ(page.json_of("__CORVANEL__.takeStartReply('list_accounts')"), R"({"value":[]})");

    // A later load carries nothing: every command is asked.
    Page reloaded(bridge_script("token", "{}", Json::object()));
    for (std::string_view command : startup_commands)
        EXPECT_EQ(reloaded.json_of("__CORVANEL__.takeStartReply('" + std::string(command) + "')"), "null");
}

}  // namespace
}  // namespace corvanel
