/*
 * Checks that hashing gives the same result by every route: a buffer at once, pieces through
 * Digest, and a file read from disk. It then checks expected hashes against data and against a
 * finished digest. The published digests of "abc" serve as fixed points; the big file has none and
 * is compared with the buffer result.
 */
#include "core/support/digest.hpp"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::TempDir;
using testing::write_text;

const std::string abc_sha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";
const std::string abc_sha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string abc_sha512 =
    "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e"
    "2a9ac94fa54ca49f";

std::string upper(std::string text) {
    // The cast matters: toupper is undefined for negative values other than EOF, which a signed
    // char could give.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

TEST(Digest, PiecesBufferAndFileGiveTheSameLowercaseHex) {
    TempDir dir;
    // Longer than one read of the file digest, so the file is read in pieces too.
    std::string big(300 * 1024 + 7, 'x');
    write_text(dir / "abc", "abc");
    write_text(dir / "big", big);
    struct Case {
        HashKind kind;
        std::string abc;
    };
    // HashKind::none goes through the same calls as the real algorithms, so callers need no
    // special case for it.
    for (const auto& [kind, abc] : {Case{HashKind::sha1, abc_sha1}, Case{HashKind::sha256, abc_sha256},
                                    Case{HashKind::sha512, abc_sha512}, Case{HashKind::none, ""}}) {
        SCOPED_TRACE(abc);
        EXPECT_EQ(digest_hex(kind, "abc"), abc);
        Digest pieces(kind);
        pieces.update("a");
        // An empty piece must leave the running state as it was.
        pieces.update("");
        pieces.update("bc");
        EXPECT_EQ(pieces.finish_hex(), abc);
        EXPECT_EQ(*file_digest_hex(kind, dir / "abc"), abc);
        // 300 * 1024 + 7 is 307207 bytes, an odd size, so the last read is a partial one.
        EXPECT_EQ(*file_digest_hex(kind, dir / "big"), digest_hex(kind, big));
    }
    auto missing = file_digest_hex(HashKind::sha1, dir / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "read " + (dir / "missing").string() + ": No such file or directory");
}

TEST(HashMatches, ComparesDigestsWithoutRegardToCase) {
    struct Case {
        ExpectedHash hash;
        bool matches;
    };
    // Only the case of the digits is forgiven. One digit fewer or more fails, as does a SHA-1
    // value given as SHA-256, while an expectation of none accepts whatever data comes.
    for (const auto& [hash, matches] : {
             Case{ExpectedHash::sha1(abc_sha1), true},
             Case{ExpectedHash::sha256(abc_sha256), true},
             Case{ExpectedHash::sha512(abc_sha512), true},
             Case{ExpectedHash::sha1(upper(abc_sha1)), true},
             Case{ExpectedHash::sha1(abc_sha1.substr(1)), false},
             Case{ExpectedHash::sha1(abc_sha1 + "0"), false},
             Case{ExpectedHash::sha256(abc_sha1), false},
             Case{ExpectedHash::sha1(""), false},
             Case{ExpectedHash::none(), true},
         }) {
        SCOPED_TRACE(hash.hex);
        EXPECT_EQ(hash_matches(hash, "abc"), matches);
        // Hashing the data and comparing a digest made beforehand must reach the same verdict.
        EXPECT_EQ(digest_matches(hash, digest_hex(hash.kind, "abc")), matches);
    }
}

}  // namespace
}  // namespace corvanel
