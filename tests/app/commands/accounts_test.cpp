#include "app/commands/accounts.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "app/accounts.hpp"
#include "app/dispatch.hpp"
#include "core/support/files.hpp"
#include "core/support/system.hpp"
#include "tests/core/accounts/fake_services.hpp"
#include "tests/core/accounts/memory_keychain.hpp"
#include "tests/support/command_harness.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::CommandHarness;
using testing::FakeServices;
using testing::MemoryKeychain;
using testing::TempDir;

constexpr std::uint64_t now = 1'700'000'000'000;

Account account(std::string uuid, std::uint64_t expires = now + 86'400'000) {
    return {.uuid = uuid,
            .name = "name-" + uuid,
            .skin_url = std::nullopt,
            .ms_refresh_token = "refresh-" + uuid,
            .mc_token = "token-" + uuid,
            .mc_expires_ms = expires};
}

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
        set_now_ms_for_tests(now);
    }
    ~Accounts() override { set_now_ms_for_tests(std::nullopt); }

    void store(std::vector<Account> accounts, std::optional<std::string> active) {
        h.app.accounts.accounts = std::move(accounts);
        h.app.accounts.active = std::move(active);
    }
    Store on_disk() { return load_accounts(dir.path(), *keychain); }
    Json list() { return h.call("list_accounts").value(); }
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
    EXPECT_EQ(list().dump().find("token"), std::string::npos);

    h.app.accounts.active = "gone";  // names no stored account
    for (const auto& row : list()) EXPECT_FALSE(row["active"].get<bool>());
}

TEST_F(Accounts, SetActiveChecksTheUuidByteForByteAndSaves) {
    store({account("a"), account("b")}, "a");
    EXPECT_EQ(error_of(h.call("set_active_account", {{"uuid", "B"}})), "That account is no longer signed in.");
    EXPECT_FALSE(fs::exists(dir / "accounts.dat"));  // nothing saved
    EXPECT_EQ(h.app.accounts.active, "a");

    ASSERT_EQ(h.call("set_active_account", {{"uuid", "b"}}).value(), Json(nullptr));
    EXPECT_EQ(on_disk().active, "b");

    for (Json args : {Json{{"uuid", nullptr}}, Json::object()}) {  // null and a missing key clear the choice
        h.app.accounts.active = "a";
        ASSERT_EQ(h.call("set_active_account", args).value(), Json(nullptr));
        EXPECT_FALSE(on_disk().active);
        EXPECT_EQ(on_disk().accounts.size(), 2u);
    }
    EXPECT_FALSE(h.call("set_active_account", {{"uuid", 5}}));
}

TEST_F(Accounts, RemovePassesTheActiveChoiceOnAndAlwaysSaves) {
    store({account("a"), account("b"), account("c")}, "a");
    ASSERT_TRUE(h.call("remove_account", {{"uuid", "a"}}));
    EXPECT_EQ(h.app.accounts.active, "b");
    EXPECT_EQ(on_disk().accounts.size(), 2u);

    fs::remove(dir / "accounts.dat");
    ASSERT_EQ(h.call("remove_account", {{"uuid", "nobody"}}).value(), Json(nullptr));
    EXPECT_EQ(on_disk().accounts.size(), 2u);  // rewritten unchanged
    EXPECT_FALSE(h.call("remove_account"));    // uuid is required
}

TEST_F(Accounts, ASaveFailureFailsTheCommandButKeepsTheChange) {
    store({account("a"), account("b")}, "a");
    keychain->open_fails = true;
    EXPECT_EQ(error_of(h.call("set_active_account", {{"uuid", "b"}})),
              "cannot open the system keychain: no keychain here");
    EXPECT_EQ(h.app.accounts.active, "b");
    keychain->open_fails = false;
    ASSERT_TRUE(h.call("remove_account", {{"uuid", "x"}}));
    EXPECT_EQ(on_disk().active, "b");  // the next good save carries it
}

TEST_F(Accounts, SavesRunOffTheMainLoopAndLandInCallOrder) {
    store({account("a"), account("b"), account("c")}, "a");
    std::atomic<bool> on_main{false};
    keychain->on_call = [&] {
        if (h.shell.on_main_thread()) on_main = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    const char* order[] = {"b", "c", "a", "c", "b", "a", "b", "c"};
    std::vector<std::shared_ptr<std::promise<testing::Reply>>> replies;
    h.shell.run_on_main_and_wait([&] {
        for (const char* uuid : order) {
            auto done = std::make_shared<std::promise<testing::Reply>>();
            replies.push_back(done);
            dispatch(h.ctx(), "set_active_account", Json{{"uuid", uuid}},
                     [done](testing::Reply reply) { done->set_value(std::move(reply)); });
        }
    });
    for (auto& reply : replies) EXPECT_TRUE(reply->get_future().get());
    EXPECT_FALSE(on_main.load());
    EXPECT_EQ(h.app.accounts.active, "c");
    EXPECT_EQ(on_disk().active, "c");
}

TEST_F(Accounts, FreshTokensAreUsedAsStoredOneMillisecondPastTheMargin) {
    store({account("a", now + 300'001)}, "a");
    auto login = block_on(fresh_account(h.app, std::nullopt));
    ASSERT_TRUE(login && *login);
    EXPECT_EQ((*login)->mc_token, "token-a");
    EXPECT_EQ((*login)->name, "name-a");
    EXPECT_EQ(services.server.requests().size(), 0u);
    EXPECT_EQ(keychain->calls.load(), 0);
}

TEST_F(Accounts, ATokenAtTheMarginIsRefreshedInPlaceAndSaved) {
    store({account("a", now + 300'000), account("b")}, "b");
    auto login = block_on(fresh_account(h.app, "a"));  // a stored account that is not active
    ASSERT_TRUE(login && *login) << (login ? "none" : login.error().text());
    EXPECT_EQ((*login)->mc_token, "mc-access");
    EXPECT_EQ((*login)->uuid, "uuid-1");

    Store disk = on_disk();
    EXPECT_EQ(disk.active, "b");          // the choice stays
    ASSERT_EQ(disk.accounts.size(), 3u);  // the profile answered another uuid: a new entry beside the old
    EXPECT_EQ(disk.accounts[2].ms_refresh_token, "ms-refresh-new");
    EXPECT_EQ(disk.accounts[2].mc_expires_ms, now + 86'100'000);
    EXPECT_EQ(disk.accounts[2].skin_url, "https://textures.example/s");

    auto form = services.server.requests().at(0).body;
    EXPECT_EQ(form,
              "grant_type=refresh_token&client_id=11111111-2222-3333-4444-555555555555"
              "&refresh_token=refresh-a&scope=XboxLive.signin+offline_access");
}

TEST_F(Accounts, NoAccountMeansNoneAndNoNetwork) {
    auto none = block_on(fresh_account(h.app, std::nullopt));
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    store({account("a", 0)}, "gone");
    EXPECT_FALSE(*block_on(fresh_account(h.app, std::nullopt)));
    EXPECT_FALSE(*block_on(fresh_account(h.app, "zzz")));
    EXPECT_EQ(services.server.requests().size(), 0u);
}

TEST_F(Accounts, ARefusedRefreshLeavesTheStoreAlone) {
    store({account("a", 0)}, "a");
    services.set(&FakeServices::token, 400,
                 R"({"error":"invalid_grant","error_description":"AADSTS70000: expired\r\nTrace ID: 1"})");
    auto login = block_on(fresh_account(h.app, std::nullopt));
    ASSERT_FALSE(login);
    EXPECT_EQ(login.error().text(),
              "Your Microsoft sign-in expired. Sign in again in Settings.: "
              "Microsoft sign-in refused (invalid_grant): AADSTS70000: expired");
    EXPECT_EQ(h.app.accounts.accounts.at(0).mc_token, "token-a");
    EXPECT_FALSE(fs::exists(dir / "accounts.dat"));
}

TEST_F(Accounts, AnAccountRemovedDuringTheRefreshStaysRemoved) {
    store({account("uuid-1", 0), account("b")}, "uuid-1");
    services.on_token = [&] {
        std::lock_guard guard(h.app.accounts_lock);
        remove_stored_account(h.app.accounts, "uuid-1");
    };
    auto login = block_on(fresh_account(h.app, std::nullopt));
    ASSERT_TRUE(login);
    EXPECT_FALSE(*login);
    EXPECT_EQ(h.app.accounts.accounts.size(), 1u);
    EXPECT_EQ(h.app.accounts.active, "b");

    services.on_token = nullptr;
    store({account("uuid-1", 0), account("b")}, "uuid-1");
    services.on_token = [&] {
        std::lock_guard guard(h.app.accounts_lock);
        remove_stored_account(h.app.accounts, "uuid-1");
    };
    auto app = std::shared_ptr<App>(&h.app, [](App*) {});
    block_on(refresh_stored_account_task(app));
    EXPECT_EQ(h.app.accounts.accounts.size(), 1u);
    EXPECT_FALSE(fs::exists(dir / "accounts.dat"));
}

TEST_F(Accounts, TheStartUpRefreshRenewsTheActiveAccount) {
    auto app = std::shared_ptr<App>(&h.app, [](App*) {});
    store({account("b"), account("uuid-1", now + 1000)}, "uuid-1");
    block_on(refresh_stored_account_task(app));
    Store disk = on_disk();
    EXPECT_EQ(disk.active, "uuid-1");
    ASSERT_EQ(disk.accounts.size(), 2u);
    EXPECT_EQ(disk.accounts[1].mc_token, "mc-access");  // in its place

    // A changed uuid: the new entry sits beside the old and becomes active.
    store({account("old", now + 1000)}, "old");
    block_on(refresh_stored_account_task(app));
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
    EXPECT_EQ(h.app.accounts.accounts[0].mc_token, "mc-access");
}

TEST_F(Accounts, ActiveUuidIgnoresADanglingChoice) {
    store({account("a")}, "a");
    EXPECT_EQ(active_account_uuid(h.app), "a");
    h.app.accounts.active = "x";
    EXPECT_FALSE(active_account_uuid(h.app));
}

}  // namespace
}  // namespace corvanel
