/*
 * Checks how accounts are kept: as compact JSON text, encrypted into accounts.dat under a key from
 * the keychain, and changed in memory. The file tests save and load through a temporary folder and
 * a keychain held in memory, which carry the state between calls. Loading answers with an empty
 * store when it cannot read the file, while a save that cannot get or store its key returns an
 * error and leaves the old file as it was.
 */
#include "core/accounts/store.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include "core/support/system.hpp"
#include "tests/core/accounts/memory_keychain.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::MemoryKeychain;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

Account account(std::string uuid, std::string name = "Steve") {
    return {.uuid = std::move(uuid),
            .name = std::move(name),
            .skin_url = std::nullopt,
            .ms_refresh_token = "M.R3_refresh",
            .mc_token = "mc.token",
            .mc_expires_ms = 1'700'000'000'000};
}

// Decrypts with OpenSSL directly, so the file format is checked, not our own helper.
std::optional<std::string> open_file(const std::string& bytes, const std::string& key) {
    // The file is a 12-byte nonce, the cipher text and a 16-byte tag, so 28 bytes is the least.
    // GCM does not pad: a 100-byte file holds 72 bytes of text.
    if (bytes.size() < 28) return std::nullopt;
    auto* ctx = EVP_CIPHER_CTX_new();
    auto u = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
    std::string cipher = bytes.substr(12, bytes.size() - 28);
    std::string tag = bytes.substr(bytes.size() - 16);
    std::string out(cipher.size(), '\0');
    int n = 0;
    // The start of bytes serves as the nonce, because OpenSSL reads 12 bytes there for GCM by
    // default. The tag must be set before the final call, which fails if key, nonce, text and tag
    // do not fit together.
    bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, u(key), u(bytes)) == 1 &&
              EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n, u(cipher),
                                static_cast<int>(cipher.size())) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1 &&
              EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &n) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return std::nullopt;
    return out;
}

struct StoreFiles : ::testing::Test {
    TempDir dir;
    MemoryKeychain keychain;
    fs::path file() const { return dir / "accounts.dat"; }
    std::string key() { return keychain.get(accounts_key_entry()).value_or(""); }
};

TEST(StoreText, IsCompactWithKeysInOrder) {
    // Ålex must appear as plain UTF-8 and not as an escape, and a missing skin_url is written as
    // null.
    Store store;
    store.active = "b";
    store.accounts.push_back(account("a", "Ålex"));
    store.accounts.push_back(account("b"));
    store.accounts[1].skin_url = "https://textures.example/x";
    EXPECT_EQ(
        store_plain_text(store),
        R"({"active":"b","accounts":[)"
        R"({"uuid":"a","name":"Ålex","skin_url":null,"ms_refresh_token":"M.R3_refresh","mc_token":"mc.token","mc_expires_ms":1700000000000},)"
        R"({"uuid":"b","name":"Steve","skin_url":"https://textures.example/x","ms_refresh_token":"M.R3_refresh","mc_token":"mc.token","mc_expires_ms":1700000000000}]})");
    EXPECT_EQ(store_plain_text(Store{}), R"({"active":null,"accounts":[]})");
}

TEST(StoreText, ReadsLenientlyAndRejectsWhatItMust) {
    // An account without its expiry and braces, so that each case can supply its own
    // mc_expires_ms.
    const std::string one = R"("uuid":"a","name":"n","ms_refresh_token":"r","mc_token":"t")";
    struct Case {
        std::string text;
        bool ok;
    } cases[] = {
        {R"({"accounts":[{)" + one + R"(,"mc_expires_ms":5}]})", true},  // no active, no skin_url
        {R"({"x":1,"active":null,"accounts":[{)" + one + R"(,"mc_expires_ms":5,"y":2}]})", true},  // unknown keys
        {R"( {"accounts":[]} )", true},
        {R"({"active":"a"})", false},  // no accounts
        {R"({"accounts":[{)" + one + R"(,"mc_expires_ms":-1}]})", false},
        {R"({"accounts":[{)" + one + R"(,"mc_expires_ms":1.5}]})", false},
        {R"({"accounts":[{)" + one + R"(,"mc_expires_ms":18446744073709551616}]})", false},
        {R"({"accounts":[{)" + one + R"(}]})", false},  // no expiry
        {R"({"accounts":[],"accounts":[]})", false},    // twice
        {R"({"accounts":[]}x)", false},
        {R"({"active":5,"accounts":[]})", false},
        {"{\"active\":\"\xff\",\"accounts\":[]}", false},  // invalid UTF-8
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_store_text(c.text).has_value(), c.ok);
    }
    // 2^64 - 1 is the largest expiry that fits, and one more is refused above. Reading it through
    // a double would round it to 2^64.
    auto read = parse_store_text(R"({"accounts":[{)" + one + R"(,"mc_expires_ms":18446744073709551615}]})");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->accounts.at(0).mc_expires_ms, 18446744073709551615u);
    EXPECT_FALSE(read->accounts.at(0).skin_url.has_value());
}

TEST_F(StoreFiles, SavesTheCompactTextEncryptedUnderTheKeychainKey) {
    Store store;
    store.accounts.push_back(account("a"));
    store.active = "a";
    ASSERT_TRUE(save_accounts(dir.path(), store, keychain));
    // Asserted because open_file passes the key to AES-256, which reads 32 bytes from it. The
    // keychain began empty, so this key was made by the save.
    ASSERT_EQ(key().size(), 32u);

    std::string first = read_text(file());
    std::string plain = store_plain_text(store);
    EXPECT_EQ(first.size(), plain.size() + 28);
    EXPECT_EQ(open_file(first, key()), plain);
    EXPECT_EQ(first.find("mc.token"), std::string::npos);

    // Same store and same key, but a GCM nonce must not be used twice under one key. That the new
    // file opens with key() also shows that the text survives the change of nonce.
    ASSERT_TRUE(save_accounts(dir.path(), store, keychain));
    std::string second = read_text(file());
    EXPECT_NE(first.substr(0, 12), second.substr(0, 12));  // a fresh nonce every save
    EXPECT_EQ(open_file(second, key()), plain);

    Store loaded = load_accounts(dir.path(), keychain);
    EXPECT_EQ(store_plain_text(loaded), plain);
}

TEST_F(StoreFiles, AMissingFileIsAnEmptyStoreWithoutAskingTheKeychain) {
    Store loaded = load_accounts(dir.path(), keychain);
    EXPECT_TRUE(loaded.accounts.empty());
    EXPECT_FALSE(loaded.active);
    // The file is looked for first, so the keychain is left alone when there is nothing to
    // decrypt.
    EXPECT_EQ(keychain.calls.load(), 0);
}

TEST_F(StoreFiles, ShortAndForeignFilesGiveAnEmptyStore) {
    // A key of the right size, so the failures below come from the file and not from the key.
    keychain.set(accounts_key_entry(), std::string(32, 'k'));
    for (std::size_t length : {0, 1, 11, 12, 27, 28, 60}) {
        SCOPED_TRACE(length);
        write_text(file(), std::string(length, 'x'));
        int before = keychain.calls.load();
        EXPECT_TRUE(load_accounts(dir.path(), keychain).accounts.empty());
        if (length < 12) {
            EXPECT_EQ(keychain.calls.load(), before);  // too short to ask for the key
        }
    }
    // load_accounts hides the reason, so it is read here: 5 bytes cannot hold a nonce, while 40
    // are long enough and fail at decryption.
    EXPECT_EQ(decrypt_accounts_file("short", keychain).error().text(), "the accounts file is damaged");
    EXPECT_EQ(decrypt_accounts_file(std::string(40, 'x'), keychain).error().text(),
              "the accounts file cannot be opened on this computer");
}

TEST_F(StoreFiles, ADamagedKeyIsNeverReplaced) {
    Store store;
    store.accounts.push_back(account("a"));
    for (std::size_t length : {31, 33}) {
        SCOPED_TRACE(length);
        std::string damaged(length, 'd');
        // One byte short or long of 32. Replacing such a key would lose whatever could still be
        // recovered with it, so the save must fail and leave key and file unchanged.
        keychain.set(accounts_key_entry(), damaged);
        write_text(file(), std::string(40, 'x'));
        EXPECT_TRUE(load_accounts(dir.path(), keychain).accounts.empty());
        auto saved = save_accounts(dir.path(), store, keychain);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().text(), "the stored accounts key is damaged");
        EXPECT_EQ(key(), damaged);
        EXPECT_EQ(read_text(file()), std::string(40, 'x'));
    }
}

TEST_F(StoreFiles, KeychainFailuresNameTheirStep) {
    Store store;
    write_text(file(), "old bytes stay");
    keychain.open_fails = true;
    EXPECT_EQ(save_accounts(dir.path(), store, keychain).error().text(),
              "cannot open the system keychain: no keychain here");
    keychain.open_fails = false;
    keychain.read_fails = true;
    EXPECT_EQ(save_accounts(dir.path(), store, keychain).error().text(),
              "cannot read the system keychain: the keychain is locked");
    keychain.read_fails = false;
    // Reading works and finds no key, so the save makes one and fails when storing it. The old
    // file must survive that too.
    keychain.store_fails = true;
    EXPECT_EQ(save_accounts(dir.path(), store, keychain).error().text(),
              "cannot save the accounts key in the system keychain: the keychain refused");
    EXPECT_EQ(read_text(file()), "old bytes stay");
}

TEST_F(StoreFiles, ReadingNeverMintsAKey) {
    // 64 bytes are enough to hold a nonce and a tag, so only the key is wanting, and loading must
    // not create it.
    write_text(file(), std::string(64, 'x'));
    EXPECT_TRUE(load_accounts(dir.path(), keychain).accounts.empty());
    EXPECT_FALSE(keychain.get(accounts_key_entry()).has_value());
}

TEST_F(StoreFiles, AnUnreadableFileIsKeptAsideBeforeTheFirstSave) {
    // Plays another computer: its key is not in keychain, so the file it writes is valid but
    // cannot be opened here.
    MemoryKeychain other;
    Store theirs;
    theirs.accounts.push_back(account("theirs"));
    ASSERT_TRUE(save_accounts(dir.path(), theirs, other));
    std::string foreign = read_text(file());

    EXPECT_TRUE(load_accounts(dir.path(), keychain).accounts.empty());
    EXPECT_EQ(read_text(file()), foreign);  // loading leaves the file alone

    Store mine;
    mine.accounts.push_back(account("mine"));
    // The clock value becomes the suffix of the kept copy, which must hold the foreign bytes
    // unchanged.
    ASSERT_TRUE(save_accounts(dir.path(), mine, keychain, [] { return 1234; }));
    fs::path kept = dir / "accounts.dat.unreadable-1234";
    ASSERT_TRUE(fs::exists(kept));
    EXPECT_EQ(read_text(kept), foreign);
    struct stat info {};
    ASSERT_EQ(::stat(kept.c_str(), &info), 0);
    // 0777 picks the permission bits; 0600 means that the owner alone may read or write the copy.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(load_accounts(dir.path(), keychain).accounts.at(0).uuid, "mine");

    // A readable file is simply replaced.
    ASSERT_TRUE(save_accounts(dir.path(), mine, keychain, [] { return 5678; }));
    EXPECT_FALSE(fs::exists(dir / "accounts.dat.unreadable-5678"));
}

TEST(StoreChanges, UpsertKeepsThePlaceAndMakesActive) {
    Store store;
    upsert_account(store, account("a"));
    upsert_account(store, account("b"));
    EXPECT_EQ(store.active, "b");
    auto again = account("a", "Renamed");
    // The uuid is known, so the entry is replaced at index 0 and the count stays 2, but the
    // account becomes active again.
    upsert_account(store, again);
    ASSERT_EQ(store.accounts.size(), 2u);
    EXPECT_EQ(store.accounts[0].name, "Renamed");
    EXPECT_EQ(store.active, "a");
    upsert_account(store, account("A"));  // uuids compare byte for byte
    EXPECT_EQ(store.accounts.size(), 3u);
}

TEST(StoreChanges, RemovalPassesTheActiveChoiceOn) {
    struct Case {
        std::optional<std::string> active;
        std::string removed;
        std::optional<std::string> then_active;
        std::size_t left;
    } cases[] = {
        {"b", "b", "a", 2},  // the first remaining becomes active
        {"a", "b", "a", 2},  // another account: unchanged
        {"a", "x", "a", 3},  // not stored: nothing changes
        {std::nullopt, "a", std::nullopt, 2},
    };
    // With b active, removing b hands the choice to a. With none active, a removal does not pick
    // one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.removed);
        Store store;
        for (auto id : {"a", "b", "c"}) store.accounts.push_back(account(id));
        store.active = c.active;
        remove_stored_account(store, c.removed);
        EXPECT_EQ(store.active, c.then_active);
        EXPECT_EQ(store.accounts.size(), c.left);
    }
    // With no account left to take over, the choice is cleared.
    Store last;
    last.accounts.push_back(account("a"));
    last.active = "a";
    remove_stored_account(last, "a");
    EXPECT_FALSE(last.active);
}

}  // namespace
}  // namespace corvanel
