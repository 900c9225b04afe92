#include "core/support/minisign.hpp"

#include <gtest/gtest.h>

#include "tests/support/minisign_keys.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::make_minisign_keys;
using testing::minisign_sign;
using testing::TempDir;

TEST(Base64, RoundTripsAndRejectsLooseText) {
    for (std::string bytes : std::vector<std::string>{"", "a", "ab", "abc", "abcd", std::string("\0\xff\x10", 3)}) {
        SCOPED_TRACE(bytes);
        auto back = decode_base64(encode_base64(bytes));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, bytes);
    }
    EXPECT_EQ(encode_base64("abcd"), "YWJjZA==");
    for (std::string bad : {"YWJjZA=", "YWJj ZA==", "YW=jZA==", "YWJjZA=a", "Y===", "YWJj\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(decode_base64(bad));
    }
}

class Minisign : public ::testing::Test {
protected:
    TempDir dir;
    testing::MinisignKeys keys = make_minisign_keys(dir / "keys");
};

TEST_F(Minisign, TheConfiguredKeyIsTheWholeFileIn152Characters) {
    EXPECT_EQ(keys.public_key_base64.size(), 152u);
    EXPECT_TRUE(decode_minisign_public_key(keys.public_key_base64));
}

TEST_F(Minisign, AcceptsPrehashedAndLegacySignaturesOfTheSignedBytes) {
    std::string package = "package bytes\n";
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy);
        auto signature = minisign_sign(keys, package, legacy);
        EXPECT_EQ(decode_minisign_signature(signature)->prehashed, !legacy);
        auto ok = verify_minisign_base64(keys.public_key_base64, signature, package);
        EXPECT_TRUE(ok) << ok.error().text();
        auto changed = verify_minisign_base64(keys.public_key_base64, signature, "package bytes!\n");
        ASSERT_FALSE(changed);
        EXPECT_EQ(changed.error().text(), "the package's signature is not valid");
    }
}

TEST_F(Minisign, RefusesAnotherKeyAndAnAlteredTrustedComment) {
    std::string package = "package";
    auto signature = minisign_sign(keys, package);

    auto other = make_minisign_keys(dir / "other");
    auto foreign = verify_minisign_base64(other.public_key_base64, signature, package);
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error().text(), "the package was signed with a different key");

    // Same key id, other key bytes: the signature itself must fail.
    auto key = *decode_minisign_public_key(keys.public_key_base64);
    key.key = decode_minisign_public_key(other.public_key_base64)->key;
    EXPECT_FALSE(verify_minisign(key, *decode_minisign_signature(signature), package));

    auto parsed = *decode_minisign_signature(signature);
    parsed.trusted_comment += " (edited)";
    auto edited = verify_minisign(*decode_minisign_public_key(keys.public_key_base64), parsed, package);
    ASSERT_FALSE(edited);
    EXPECT_EQ(edited.error().text(), "the signature's trusted comment is not valid");
}

TEST_F(Minisign, MalformedTextsAreErrors) {
    auto signature = minisign_sign(keys, "x");
    EXPECT_FALSE(decode_minisign_public_key(""));
    EXPECT_FALSE(decode_minisign_public_key("not base64"));
    EXPECT_FALSE(decode_minisign_public_key(signature));
    EXPECT_FALSE(decode_minisign_signature(keys.public_key_base64));
    EXPECT_FALSE(decode_minisign_signature(encode_base64("untrusted comment: x\nAAAA\ntrusted comment: y\nAAAA\n")));
    // The key line alone is also a key.
    auto text = *decode_base64(keys.public_key_base64);
    auto line = text.substr(text.find('\n') + 1);
    EXPECT_TRUE(parse_minisign_public_key(line));
    // A trailing line end, as `base64` and editors leave them, is no fault.
    EXPECT_TRUE(decode_minisign_public_key(keys.public_key_base64 + "\n"));
    EXPECT_TRUE(parse_minisign_signature(*decode_base64(signature) + "\n\n"));
}

}  // namespace
}  // namespace corvanel
