#include "core/servers/nbt.hpp"

#include <gtest/gtest.h>

#include "core/servers/lists.hpp"
#include "tests/support/nbt_builder.hpp"

namespace corvanel {
namespace {

using namespace corvanel::testing;

TEST(ModifiedUtf8, DecodesJavaFormsAndReplacesWhatDoesNotDecode) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {std::string("a\xC0\x80"
                     "b"),
         std::string("a\0b", 3)},                          // Java's NUL
        {"\xED\xA0\xBD\xED\xB8\x80", "\xF0\x9F\x98\x80"},  // surrogate pair → U+1F600
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},          // plain four-byte form
        {"\xED\xA0\xBDx", "\xEF\xBF\xBDx"},                // lone high surrogate
        {"\xED\xB8\x80", "\xEF\xBF\xBD"},                  // lone low surrogate
        {"\xFF\xC3", "\xEF\xBF\xBD\xEF\xBF\xBD"},          // junk and a cut-off lead
        {"caf\xC3\xA9", "caf\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(decode_modified_utf8(c.in), c.out);
    }
}

TEST(Gunzip, InflatesOneStreamAndRefusesBrokenOrOversizedOnes) {
    std::string text(100000, 'x');
    std::string packed = gzip(text);
    EXPECT_EQ(gunzip(packed).value(), text);
    EXPECT_EQ(gunzip(packed + "trailing").value(), text);
    EXPECT_FALSE(gunzip(packed.substr(0, packed.size() / 2)));
    EXPECT_FALSE(gunzip("not gzip at all"));
    EXPECT_FALSE(gunzip(packed, 99999));
}

template <class T>
void expect_refused_for(const Result<T>& read, const std::string& why) {
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().text().find(why), std::string::npos) << read.error().text();
}

// Files that arrive with an imported instance decide what they claim; none of
// them may cost more than the bytes they hold. Each refusal names the bound
// that stopped the work, so a reader that did the work anyway cannot pass.
TEST(NbtReader, HostileFilesStopAtTheirBoundAsUnreadable) {
    // Zeros one piece past the inflate cap, in a few kilobytes.
    {
        std::string zeros(nbt_max_inflated_bytes + 64 * 1024, '\0');
        std::string bomb = gzip(zeros);
        zeros.clear();
        zeros.shrink_to_fit();
        auto inflated = gunzip(bomb);
        ASSERT_FALSE(inflated);
        EXPECT_EQ(inflated.error().text(),
                  "the file inflates beyond " + std::to_string(nbt_max_inflated_bytes) + " bytes");
    }
    // A list claiming 2^31 - 1 compounds or ints where the servers are read,
    // and byte and long arrays claiming as much under a key the reader skips:
    // refused from the count, before any element is read or reserved.
    std::string root_head = std::string("\x0A\x00\x00", 3);
    auto claim = [&](char list_type, char element_type, const std::string& key) {
        std::string bytes = root_head;
        bytes += list_type;
        bytes += std::string("\x00", 1) + char(key.size()) + key;
        if (list_type == '\x09') bytes += element_type;
        bytes += std::string("\x7F\xFF\xFF\xFF", 4);
        bytes += std::string(16, '\0');
        return bytes;
    };
    struct Claim {
        char list_type, element_type;
        std::string key;
    };
    const Claim claims[] = {
        {'\x09', '\x0A', "servers"}, {'\x09', '\x04', "servers"}, {'\x07', 0, "junk"}, {'\x0C', 0, "junk"}};
    for (const auto& c : claims) {
        SCOPED_TRACE(int(c.list_type));
        expect_refused_for(read_server_list(claim(c.list_type, c.element_type, c.key)), "unexpected end of NBT data");
    }
    // 10,000 nested lists under an unknown key, which the reader skips: it
    // stops at the depth bound, not at the end of the data.
    {
        std::string bytes = root_head + std::string(
                                            "\x09\x00\x04"
                                            "deep",
                                            7);
        for (int k = 0; k < 10000; ++k) bytes += std::string("\x09\x00\x00\x00\x01", 5);
        bytes += std::string("\x00\x00\x00\x00\x00", 5);
        expect_refused_for(read_server_list(bytes), "NBT nested too deeply");
        expect_refused_for(read_level_summary(bytes), "NBT nested too deeply");
    }
    // Nesting within the bound still reads.
    {
        Tag nested = nbt_list(nbt_list_type, {});
        for (int k = 0; k < 400; ++k) nested = nbt_list(nbt_list_type, {nested});
        EXPECT_TRUE(read_server_list(nbt_file(nbt_compound({{"deep", nested}}))));
    }
}

}  // namespace
}  // namespace corvanel
