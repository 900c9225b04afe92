/*
 * Checks the UTF-8 helpers that validate, repair, trim and shorten text, with non-ASCII input
 * spelled as byte escapes.
 */
#include "core/support/text.hpp"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

TEST(Text, Utf8Validation) {
    EXPECT_TRUE(is_valid_utf8("plain \xC3\xA9 \xF0\x9F\x98\x80"));
    // In order: a cut sequence, an overlong slash, a surrogate, a code point above U+10FFFF, and a
    // byte UTF-8 never uses.
    for (std::string bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(is_valid_utf8(bad));
    }
    // The literals are split because a following b would be read as another hex digit.
    EXPECT_EQ(to_valid_utf8("a\xFF"
                            "b"),
              "a\xEF\xBF\xBD"
              "b");
}

TEST(Text, TrimsUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trim_unicode("\xE3\x80\x80\t name \xC2\xA0\n"), "name");  // ideographic space, NBSP
    EXPECT_EQ(trim_unicode("\xE2\x80\x8B"
                           "a"),
              "\xE2\x80\x8B"
              "a");  // zero-width space is not White_Space
    EXPECT_EQ(trim_unicode("   "), "");
}

TEST(Text, TruncatesByCodePoints) {
    EXPECT_EQ(truncate_code_points("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");
    EXPECT_EQ(truncate_code_points("abc", 5), "abc");
}

}  // namespace
}  // namespace corvanel
