#include "core/accounts/keychain.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/accounts/store.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::TempDir;

// These talk to a real Secret Service: ctest runs this binary through
// tests/support/with_keychain.sh, which starts one in a private D-Bus session.
void need_secret_service() {
    if (!std::getenv("CORVANEL_TEST_KEYCHAIN")) GTEST_SKIP() << "run through tests/support/with_keychain.sh";
}

TEST(SecretService, KeepsBinarySecretsByServiceAndUser) {
    need_secret_service();
    auto keychain = secret_service_keychain();
    ASSERT_TRUE(keychain->open()) << keychain->open().error().text();
    KeychainEntry entry{"Corvanel Client test", "binary"};
    auto missing = keychain->read_secret(entry);
    ASSERT_TRUE(missing) << missing.error().text();
    EXPECT_FALSE(missing->has_value());

    std::string secret("\x00\xff\x01 key\n", 7);
    ASSERT_TRUE(keychain->store_secret(entry, secret));
    EXPECT_EQ(keychain->read_secret(entry).value(), secret);
    ASSERT_TRUE(keychain->store_secret(entry, "second"));  // replaced, not added
    EXPECT_EQ(keychain->read_secret(entry).value(), "second");
    EXPECT_FALSE(keychain->read_secret({"Corvanel Client test", "other"}).value().has_value());
}

TEST(SecretService, TheAccountsKeyMakesTheStoreRoundTrip) {
    need_secret_service();
    TempDir dir;
    auto keychain = secret_service_keychain();
    Store store;
    store.accounts.push_back({.uuid = "u", .name = "Alex", .ms_refresh_token = "r", .mc_token = "t"});
    store.active = "u";
    auto saved = save_accounts(dir.path(), store, *keychain);
    ASSERT_TRUE(saved) << saved.error().text();
    auto key = keychain->read_secret(accounts_key_entry());
    ASSERT_TRUE(key && *key);
    EXPECT_EQ((*key)->size(), 32u);

    // A second client of the same keychain, as the next start of the launcher.
    Store loaded = load_accounts(dir.path(), *secret_service_keychain());
    EXPECT_EQ(store_plain_text(loaded), store_plain_text(store));
}

}  // namespace
}  // namespace corvanel
