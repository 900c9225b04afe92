#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "app/accounts.hpp"
#include "app/dispatch.hpp"
#include "core/accounts/signin.hpp"
#include "core/support/files.hpp"
#include "core/support/system.hpp"
#include "tests/core/accounts/fake_services.hpp"
#include "tests/core/accounts/loopback_client.hpp"
#include "tests/core/accounts/memory_keychain.hpp"
#include "tests/support/command_harness.hpp"
#include "tests/support/hang_guard.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::CommandHarness;
using testing::FakeServices;
using testing::MemoryKeychain;
using testing::TempDir;

// Milliseconds since the epoch, like mc_expires_ms; token lifetimes in the tests are offsets from
// it.
constexpr std::uint64_t now = 1'700'000'000'000;

// Each text field carries the uuid, so a check can tell whose token or name came back. The default
// expiry is a day ahead, far outside the refresh margin; tests pass 0 or a near time to force a
// refresh.
Account account(std::string uuid, std::uint64_t expires = now + 86'400'000) {
    return {.uuid = uuid,
            .name = "name-" + uuid,
            .skin_url = std::nullopt,
            .ms_refresh_token = "refresh-" + uuid,
            .mc_token = "token-" + uuid,
            .mc_expires_ms = expires};
}

// The harness is declared last and so is destroyed first, while the folder, the keychain and the
// fake services that its app was pointed at still exist.
struct Accounts : ::testing::Test {
    TempDir dir;
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    FakeServices services;
    CommandHarness h;

    Accounts() {
        h.app.data_dir = dir.path();
        h.app.keychain = keychain;
        h.app.endpoints = services.endpoints();
        h.app.http_client = FakeServices::client();
        h.app.clock = [] { return now; };
    }

    // Changes memory only. No accounts.dat appears until the code under test saves, which is why
    // some tests can take a missing file as proof that nothing was written.
    void store(std::vector<Account> accounts, std::optional<std::string> active) {
        h.app.accounts.accounts = std::move(accounts);
        h.app.accounts.active = std::move(active);
    }
    // Loads with the same keychain the app saves through, independent of the app's in-memory
    // store.
    Store on_disk() { return load_accounts(dir.path(), *keychain); }
    Json list() { return h.call("list_accounts").value(); }
    // Gives a successful reply a text of its own, so a comparison with an expected error fails
    // with a readable message instead of reading an error that is not there.
    std::string error_of(const testing::Reply& reply) { return reply ? "(no error)" : reply.error(); }
};

TEST_F(Accounts, ListMarksOnlyTheActiveAndShowsNoToken) {
    EXPECT_EQ(list(), Json::array());
    auto b = account("b");
    b.skin_url = "https://textures.example/b";
    store({account("a"), b}, "b");
    Json expected = Json::parse(R"([
        {"uuid":"a","name":"name-a","skin_url":null,"active":false},
        {"uuid":"b","name":"name-b","skin_url":"https://textures.example/b","active":true}])");
    EXPECT_EQ(list(), expected);
    // The access token values begin with "token-" and the token fields have the word in their
    // names, so one search catches a leak of either.
    EXPECT_EQ(list().dump().find("token"), std::string::npos);

    h.app.accounts.active = "gone";  // names no stored account
    for (const auto& row : list()) EXPECT_FALSE(row["active"].get<bool>());
}

TEST_F(Accounts, SetActiveChecksTheUuidByteForByteAndSaves) {
    store({account("a"), account("b")}, "a");
    // "B" differs from the stored "b" only in case and is still refused, before the choice or the
    // file changes.
    EXPECT_EQ(error_of(h.call("set_active_account", {{"uuid", "B"}})), "That account is no longer signed in.");
    EXPECT_FALSE(fs::exists(dir / "accounts.dat"));  // nothing saved
    EXPECT_EQ(h.app.accounts.active, "a");

    ASSERT_EQ(h.call("set_active_account", {{"uuid", "b"}}).value(), Json(nullptr));
    EXPECT_EQ(on_disk().active, "b");

    for (Json args : {Json{{"uuid", nullptr}}, Json::object()}) {  // null and a missing key clear the choice
        // Set again on each turn, so each form of the argument has a choice to clear and neither
        // passes on the other's result.
        h.app.accounts.active = "a";
        ASSERT_EQ(h.call("set_active_account", args).value(), Json(nullptr));
        EXPECT_FALSE(on_disk().active);
        EXPECT_EQ(on_disk().accounts.size(), 2u);
    }
    // A number is refused, not taken as a missing uuid.
    EXPECT_FALSE(h.call("set_active_account", {{"uuid", 5}}));
}

TEST_F(Accounts, RemovePassesTheActiveChoiceOnAndAlwaysSaves) {
    store({account("a"), account("b"), account("c")}, "a");
    ASSERT_TRUE(h.call("remove_account", {{"uuid", "a"}}));
    // With the active "a" gone, the choice moves to "b", the first account left.
    EXPECT_EQ(h.app.accounts.active, "b");
    EXPECT_EQ(on_disk().accounts.size(), 2u);

    // Deleting the file first means it can only be there again if removing an unknown uuid saves
    // too.
    fs::remove(dir / "accounts.dat");
    ASSERT_EQ(h.call("remove_account", {{"uuid", "nobody"}}).value(), Json(nullptr));
    EXPECT_EQ(on_disk().accounts.size(), 2u);  // rewritten unchanged
    EXPECT_FALSE(h.call("remove_account"));    // uuid is required
}

TEST_F(Accounts, ASaveFailureFailsTheCommandButKeepsTheChange) {
    store({account("a"), account("b")}, "a");
    // Makes the keychain fail when it is opened, so the command changes the choice in memory and
    // then fails to save it.
    keychain->open_fails = true;
    EXPECT_EQ(error_of(h.call("set_active_account", {{"uuid", "b"}})),
              "cannot open the system keychain: no keychain here");
    EXPECT_EQ(h.app.accounts.active, "b");
    keychain->open_fails = false;
    // Removing an unknown uuid changes nothing but still saves, which writes out the choice the
    // failed call left in memory.
    ASSERT_TRUE(h.call("remove_account", {{"uuid", "x"}}));
    EXPECT_EQ(on_disk().active, "b");  // the next good save carries it
}

TEST_F(Accounts, SavesRunOffTheMainLoopAndLandInCallOrder) {
    store({account("a"), account("b"), account("c")}, "a");
    // Atomic because the keychain hook is expected to run on another thread than the one that
    // reads the flag.
    std::atomic<bool> on_main{false};
    keychain->on_call = [&] {
        if (h.shell.on_main_thread()) on_main = true;
        // Stretches each keychain call, so saves that overlapped or overtook one another would
        // have time to land in the wrong order.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    const char* order[] = {"b", "c", "a", "c", "b", "a", "b", "c"};
    std::vector<std::shared_ptr<std::promise<testing::Reply>>> replies;
    // Queues all eight calls within one block on the main loop, so they are issued in a known
    // order without waiting for each other's replies.
    h.shell.run_on_main_and_wait([&] {
        for (const char* uuid : order) {
            // Shared with the reply callback, which can run after this block has returned.
            auto done = std::make_shared<std::promise<testing::Reply>>();
            replies.push_back(done);
            dispatch(h.ctx(), "set_active_account", Json{{"uuid", uuid}},
                     [done](Result<Json> reply) { done->set_value(testing::text_reply(std::move(reply))); });
        }
    });
    // Waits for all the replies before the checks; only then is the last call's "c" bound to be in
    // memory and on disk.
    for (auto& reply : replies) EXPECT_TRUE(reply->get_future().get());
    EXPECT_FALSE(on_main.load());
    EXPECT_EQ(h.app.accounts.active, "c");
    EXPECT_EQ(on_disk().active, "c");
}

TEST_F(Accounts, FreshTokensAreUsedAsStoredOneMillisecondPastTheMargin) {
    // The refresh margin is 300,000 ms, five minutes. With 300,001 ms left the stored token is
    // still good, and no uuid means the active account is used.
    store({account("a", now + 300'001)}, "a");
    auto login = block_on(fresh_account(h.app, std::nullopt));
    ASSERT_TRUE(login && *login);
    EXPECT_EQ((*login)->mc_token, "token-a");
    EXPECT_EQ((*login)->name, "name-a");
    EXPECT_EQ(services.server.requests().size(), 0u);
    // No keychain call means that nothing was saved either: a token that is still fresh leaves the
    // store as it is.
    EXPECT_EQ(keychain->calls.load(), 0);
}

TEST_F(Accounts, ATokenAtTheMarginIsRefreshedInPlaceAndSaved) {
    // Exactly 300,000 ms left already counts as due, one millisecond less than in the test above.
    store({account("a", now + 300'000), account("b")}, "b");
    auto login = block_on(fresh_account(h.app, "a"));  // a stored account that is not active
    ASSERT_TRUE(login && *login) << (login ? "none" : login.error().text());
    EXPECT_EQ((*login)->mc_token, "mc-access");
    // The login carries the uuid the profile service answered, not the "a" that was asked for.
    EXPECT_EQ((*login)->uuid, "uuid-1");

    Store disk = on_disk();
    EXPECT_EQ(disk.active, "b");          // the choice stays
    ASSERT_EQ(disk.accounts.size(), 3u);  // the profile answered another uuid: a new entry beside the old
    EXPECT_EQ(disk.accounts[2].ms_refresh_token, "ms-refresh-new");
    // 86,100,000 ms is 23 hours and 55 minutes, five minutes short of a full day.
    EXPECT_EQ(disk.accounts[2].mc_expires_ms, now + 86'100'000);
    EXPECT_EQ(disk.accounts[2].skin_url, "https://textures.example/s");

    // The first request is the token exchange. It must send the refresh token of "a", the account
    // asked for, and not that of the active "b".
    auto form = services.server.requests().at(0).body;
    EXPECT_EQ(form,
              "grant_type=refresh_token&client_id=11111111-2222-3333-4444-555555555555"
              "&refresh_token=refresh-a&scope=XboxLive.signin+offline_access");
}

TEST_F(Accounts, NoAccountMeansNoneAndNoNetwork) {
    // Having no account is a successful result holding nothing, not an error, so the outer and the
    // inner value are checked apart.
    auto none = block_on(fresh_account(h.app, std::nullopt));
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    // This account's token has long expired. Falling back to it for a dangling choice or an
    // unknown uuid would cause a request, which the count below would show.
    store({account("a", 0)}, "gone");
    EXPECT_FALSE(*block_on(fresh_account(h.app, std::nullopt)));
    EXPECT_FALSE(*block_on(fresh_account(h.app, "zzz")));
    EXPECT_EQ(services.server.requests().size(), 0u);
}

TEST_F(Accounts, ARefusedRefreshLeavesTheStoreAlone) {
    store({account("a", 0)}, "a");
    // The description holds an escaped line break; the text expected below keeps only what stands
    // before it, so the trace line is dropped.
    services.set(&FakeServices::token, 400,
                 R"({"error":"invalid_grant","error_description":"AADSTS70000: expired\r\nTrace ID: 1"})");
    auto login = block_on(fresh_account(h.app, std::nullopt));
    ASSERT_FALSE(login);
    EXPECT_EQ(login.error().text(),
              "Your Microsoft sign-in expired. Sign in again in Settings.: "
              "Microsoft sign-in refused (invalid_grant): AADSTS70000: expired");
    // The old token stays in memory and no file is written, so a refused refresh costs the player
    // no stored account.
    EXPECT_EQ(h.app.accounts.accounts.at(0).mc_token, "token-a");
    EXPECT_FALSE(fs::exists(dir / "accounts.dat"));
}

TEST_F(Accounts, AnAccountRemovedDuringTheRefreshStaysRemoved) {
    store({account("uuid-1", 0), account("b")}, "uuid-1");
    // Removes the account while the token exchange is under way. The hook takes accounts_lock, so
    // the refresh must not hold that lock while it waits for the service, or the two would block
    // each other.
    services.on_token = [&] {
        std::lock_guard guard(h.app.accounts_lock);
        remove_stored_account(h.app.accounts, "uuid-1");
    };
    auto login = block_on(fresh_account(h.app, std::nullopt));
    ASSERT_TRUE(login);
    // The new tokens are dropped and the caller gets no login; storing them would bring back an
    // account the player had removed.
    EXPECT_FALSE(*login);
    EXPECT_EQ(h.app.accounts.accounts.size(), 1u);
    EXPECT_EQ(h.app.accounts.active, "b");

    services.on_token = nullptr;
    // The same removal again, this time through the start-up task instead of a direct call.
    store({account("uuid-1", 0), account("b")}, "uuid-1");
    services.on_token = [&] {
        std::lock_guard guard(h.app.accounts_lock);
        remove_stored_account(h.app.accounts, "uuid-1");
    };
    // The task wants a shared pointer, but the harness owns the app; the empty deleter keeps the
    // last reference from destroying it.
    auto app = std::shared_ptr<App>(&h.app, [](App*) {});
    block_on(refresh_stored_account_task(app));
    EXPECT_EQ(h.app.accounts.accounts.size(), 1u);
    // Neither run may save: the refresh had no entry left to update, and the hook changes memory
    // only.
    EXPECT_FALSE(fs::exists(dir / "accounts.dat"));
}

TEST_F(Accounts, TheStartUpRefreshRenewsTheActiveAccount) {
    auto app = std::shared_ptr<App>(&h.app, [](App*) {});
    // One second left is well inside the margin, so the active account is due. It stands second in
    // the list to show that its position is kept.
    store({account("b"), account("uuid-1", now + 1000)}, "uuid-1");
    block_on(refresh_stored_account_task(app));
    Store disk = on_disk();
    EXPECT_EQ(disk.active, "uuid-1");
    ASSERT_EQ(disk.accounts.size(), 2u);
    EXPECT_EQ(disk.accounts[1].mc_token, "mc-access");  // in its place

    // A changed uuid: the new entry sits beside the old and becomes active.
    store({account("old", now + 1000)}, "old");
    block_on(refresh_stored_account_task(app));
    // The refreshed "old" was the active account, so the choice follows it to the new uuid. In the
    // earlier test the refreshed account was not active, and the choice stayed.
    EXPECT_EQ(h.app.accounts.active, "uuid-1");
    EXPECT_EQ(h.app.accounts.accounts.size(), 2u);

    // The player chose another account while the exchange ran: the choice stays.
    store({account("uuid-1", now + 1000), account("b")}, "uuid-1");
    services.on_token = [&] {
        std::lock_guard guard(h.app.accounts_lock);
        h.app.accounts.active = "b";
    };
    block_on(refresh_stored_account_task(app));
    EXPECT_EQ(h.app.accounts.active, "b");
    // The tokens are still renewed for the account that was refreshed; only the choice is left to
    // the player.
    EXPECT_EQ(h.app.accounts.accounts[0].mc_token, "mc-access");
}

TEST_F(Accounts, ActiveUuidIgnoresADanglingChoice) {
    store({account("a")}, "a");
    EXPECT_EQ(active_account_uuid(h.app), "a");
    h.app.accounts.active = "x";
    // A choice that names no stored account reads as none, though the field itself still holds
    // "x".
    EXPECT_FALSE(active_account_uuid(h.app));
}

// The player's browser: waits for the launcher to open the authorize address
// and reads its query.
struct Browser {
    // A reference to the harness's shell, which must outlive this object.
    testing::RecorderShell& shell;
    std::string url = {};
    std::vector<std::pair<std::string, std::string>> query = {};

    bool wait_for_authorize() {
        // Polls the recorded calls up to the hang guard, so a launcher that never opens the
        // address fails the test instead of blocking it. Each successful call appends to the
        // query, so it is meant to run once per sign-in.
        for (auto until = std::chrono::steady_clock::now() + testing::hang_guard;
             std::chrono::steady_clock::now() < until;) {
            for (const auto& call : shell.calls()) {
                if (call.starts_with("open_url ")) {
                    url = call.substr(9);
                    auto at = url.find('?');
                    std::string_view rest = std::string_view(url).substr(at + 1);
                    while (!rest.empty()) {
                        auto pair = rest.substr(0, rest.find('&'));
                        // Drops the pair and its "&". For "a=1&b=2" the first turn removes four
                        // characters and leaves "b=2"; the last pair has no "&", so the length is
                        // capped to stay within the text.
                        rest.remove_prefix(std::min(rest.size(), pair.size() + 1));
                        auto eq = pair.find('=');
                        query.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
                    }
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Gives the value as it stands in the address, still percent-encoded, so it can be compared
    // with the form or put into a redirect unchanged. A missing name gives an empty string.
    std::string param(const std::string& name) const {
        for (const auto& [k, v] : query)
            if (k == name) return v;
        return "";
    }
    int port() const {
        std::string uri = param("redirect_uri");  // http%3A%2F%2Flocalhost%3APORT
        // The last encoded colon stands before the port: from "http%3A%2F%2Flocalhost%3A8080" this
        // takes "8080". Without a redirect_uri there is no number and stoi throws.
        return std::stoi(uri.substr(uri.rfind("%3A") + 3));
    }
    // Sends the query as given, so callers encode it themselves, and returns the whole reply,
    // status line included.
    std::string redirect(const std::string& query_text) {
        return testing::browse(port(), testing::get_request("/?" + query_text));
    }
};

struct SignIn : Accounts {
    // Refers to the shell in the base class, which is built before this member and destroyed after
    // it.
    Browser browser{h.shell};

    // Starts a sign-in, plays the browser's part once the address is open, and returns the payload
    // of the finished task, matched by its id. The checks here do not stop the run, since the
    // fatal kind cannot be used in a function that returns a value; a null result means that no
    // matching event came.
    Json run_task(const std::function<void()>& in_browser) {
        auto id = h.call("add_account");
        EXPECT_TRUE(id && id->is_string());
        EXPECT_TRUE(browser.wait_for_authorize());
        in_browser();
        EXPECT_TRUE(h.shell.wait_for_event("task-done", id->get<std::string>()));
        for (const auto& event : h.shell.events_named("task-done"))
            if (event.payload["id"] == *id) return event.payload;
        return Json();
    }
};

TEST_F(SignIn, TheBrowserSignInStoresTheActiveAccount) {
    store({account("a"), account("uuid-1", 5)}, "a");
    Json done = run_task([&] {
        // A browser may ask for an icon by itself. That request gets a 404 and must not use up the
        // listener, which still has to take the redirect after it.
        EXPECT_TRUE(testing::browse(browser.port(), testing::get_request("/favicon.ico")).starts_with("HTTP/1.1 404"));
        EXPECT_TRUE(browser.redirect("code=the+code&state=" + browser.param("state")).starts_with("HTTP/1.1 200 OK"));
    });
    EXPECT_EQ(done["ok"], true) << done.dump();
    EXPECT_EQ(done["label"], "Signing in with Microsoft");
    EXPECT_EQ(done["result"], Json::parse(R"({"account":"Steve"})"));

    std::vector<std::string> names;
    for (const auto& [k, v] : browser.query) names.push_back(k);
    // Compares names in the order sent, so a missing, extra or moved parameter fails.
    EXPECT_EQ(names, (std::vector<std::string>{"client_id", "response_type", "redirect_uri", "response_mode", "scope",
                                               "code_challenge", "code_challenge_method", "state", "prompt"}));
    EXPECT_TRUE(browser.url.starts_with(services.server.base_url() + "/consumers/oauth2/v2.0/authorize?"));
    EXPECT_EQ(browser.param("scope"), "XboxLive.signin+offline_access");
    EXPECT_EQ(browser.param("redirect_uri"), "http%3A%2F%2Flocalhost%3A" + std::to_string(browser.port()));
    EXPECT_EQ(browser.param("state").size(), 22u);

    // The code grant repeats the redirect URI character for character and proves the challenge.
    std::string form = services.server.requests().at(0).body;
    std::string prefix =
        "grant_type=authorization_code&client_id=11111111-2222-3333-4444-555555555555"
        "&code=the+code&redirect_uri=" +
        browser.param("redirect_uri") + "&code_verifier=";
    ASSERT_TRUE(form.starts_with(prefix)) << form;
    // The verifier is new for each sign-in, so it is cut out by its length of 64 and the rest of
    // the form is checked after it.
    std::string verifier = form.substr(prefix.size(), 64);
    EXPECT_EQ(form.substr(prefix.size() + 64), "&scope=XboxLive.signin+offline_access");
    // Derives the challenge again from the verifier in the form; a match shows that both requests
    // belong to the same pair.
    EXPECT_EQ(pkce_challenge(verifier), browser.param("code_challenge"));

    Store disk = on_disk();
    EXPECT_EQ(disk.active, "uuid-1");
    ASSERT_EQ(disk.accounts.size(), 2u);  // signed in again: one entry, in its place
    EXPECT_EQ(disk.accounts[1].mc_token, "mc-access");

    // The listener is gone with the task.
    EXPECT_FALSE(testing::LoopbackClient(browser.port()).connected());
}

TEST_F(SignIn, RedirectFailuresEndTheTask) {
    struct Case {
        std::string query;  // STATE stands for the expected state
        std::string error;
    } cases[] = {
        {"error=access_denied&state=STATE", "Sign-in was cancelled."},
        {"state=STATE", "Sign-in reply had no code. Try again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        FakeServices unused;
        // A harness of its own for each case, so an address or a finished task recorded by the
        // case before cannot be mistaken for this one's.
        CommandHarness fresh;
        fresh.app.data_dir = dir.path();
        fresh.app.keychain = keychain;
        fresh.app.endpoints = services.endpoints();
        fresh.app.http_client = FakeServices::client();
        Browser b{fresh.shell};
        auto id = fresh.call("add_account");
        ASSERT_TRUE(b.wait_for_authorize());
        std::string query = c.query;
        // The expected state is known only once the address is open. The search is case-sensitive,
        // so it finds the placeholder and not the parameter name "state".
        if (auto at = query.find("STATE"); at != std::string::npos) query.replace(at, 5, b.param("state"));
        std::string page = b.redirect(query);
        // The browser gets the same general page in both cases; the particular reason goes to the
        // task's event.
        EXPECT_TRUE(page.ends_with("Sign-in did not finish. Go back to the launcher and try again.</p></body>"));
        ASSERT_TRUE(fresh.shell.wait_for_event("task-done", id->get<std::string>()));
        auto done = fresh.shell.events_named("task-done").back().payload;
        EXPECT_EQ(done["ok"], false);
        EXPECT_EQ(done["error"], c.error);
        EXPECT_TRUE(fresh.app.accounts.accounts.empty());
    }
}

TEST_F(SignIn, TheTimeLimitClosesTheListener) {
    auto progress = std::make_shared<TaskProgress>();
    SignInOptions options;
    // Shortens the wait for the test. The message is fixed text and still speaks of five minutes.
    options.limit = std::chrono::milliseconds(100);
    auto outcome = block_on(add_account_task(h.app, h.shell, progress, options));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().text(), "Sign-in timed out after 5 minutes. Try again.");
    EXPECT_EQ(progress->stage(), "Waiting for you to sign in in your browser");
    // The task is already over, but the recorded call remains, so the port can still be read and
    // tried.
    ASSERT_TRUE(browser.wait_for_authorize());
    EXPECT_FALSE(testing::LoopbackClient(browser.port()).connected());
}

// A browser that never comes back: the player's Cancel ends the wait, and
// the listener with it.
TEST_F(SignIn, TheWaitForTheBrowserCanBeCancelled) {
    EXPECT_EQ(h.call("cancel_sign_in"), Json(false));  // nothing waits
    auto id = h.call("add_account");
    ASSERT_TRUE(id && id->is_string());
    ASSERT_TRUE(browser.wait_for_authorize());
    EXPECT_EQ(h.call("cancel_sign_in"), Json(true));
    ASSERT_TRUE(h.shell.wait_for_event("task-done", id->get<std::string>()));
    Json done = h.shell.events_named("task-done").back().payload;
    EXPECT_EQ(done["ok"], false);
    // Differs from "Sign-in was cancelled.", which is the answer to a refusal in the browser. The
    // kind lets a cancel in the launcher be told from a failure without reading the text.
    EXPECT_EQ(done["error"], "Sign-in cancelled.");
    EXPECT_EQ(done["kind"], "cancelled");
    EXPECT_FALSE(testing::LoopbackClient(browser.port()).connected());
    EXPECT_TRUE(h.app.accounts.accounts.empty());
    // Once the task is done nothing waits any more, so a second cancel finds nothing to end.
    EXPECT_EQ(h.call("cancel_sign_in"), Json(false));
}

TEST_F(SignIn, ASaveFailureFailsTheTaskButTheAccountStaysActive) {
    // Here the keychain refuses to store, unlike open_fails above. The sign-in itself has
    // succeeded by then, so the account is in memory and active although the task reports failure.
    keychain->store_fails = true;
    Json done = run_task([&] { browser.redirect("code=c&state=" + browser.param("state")); });
    EXPECT_EQ(done["ok"], false);
    EXPECT_EQ(done["error"], "cannot save the accounts key in the system keychain: the keychain refused");
    EXPECT_EQ(active_account_uuid(h.app), "uuid-1");
}

TEST_F(SignIn, ChainFailuresPassThrough) {
    // Refuses a later step, after the browser has delivered its code; the service's failure
    // becomes the task's error and no half-finished account is kept.
    services.set(&FakeServices::login, 403, "{}");
    Json done = run_task([&] { browser.redirect("code=c&state=" + browser.param("state")); });
    EXPECT_EQ(done["error"],
              "Minecraft refused this app (403). The Corvanel app may not be on Mojang's allow list yet.");
    EXPECT_TRUE(h.app.accounts.accounts.empty());
}

}  // namespace
}  // namespace corvanel
