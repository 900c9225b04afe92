// The on-disk side of downloads: digests and the check of a file already there.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <openssl/evp.h>

#include "core/net/download.hpp"
#include "core/support/files.hpp"

namespace corvanel {

namespace {

// Null stands for "no digest": `digest_hex` turns it into an empty string. A new hash kind needs
// its own case here, or it falls through to the final null.
const EVP_MD* digest_of(HashKind kind) {
    switch (kind) {
        case HashKind::sha1:
            return EVP_sha1();
        case HashKind::sha256:
            return EVP_sha256();
        case HashKind::sha512:
            return EVP_sha512();
        case HashKind::none:
            return nullptr;
    }
    return nullptr;
}

// Folds only A to Z, whatever the locale: 'F' - 'A' + 'a' gives 'f'.
char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Returns lowercase hex, two characters per digest byte, or an empty string when the kind has no
// digest or OpenSSL fails. The high half of a byte comes first: 0xAF gives digits[10] and
// digits[15], so "af".
std::string digest_hex(HashKind kind, std::string_view bytes) {
    const EVP_MD* md = digest_of(kind);
    if (!md) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, md, nullptr) != 1) return {};
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 0xf];
    }
    return hex;
}

bool hash_matches(const ExpectedHash& expected, std::string_view bytes) {
    if (expected.kind == HashKind::none) return true;
    std::string actual = digest_hex(expected.kind, bytes);
    // An empty digest means hashing failed and must not pass as a match. Equal lengths also keep
    // the loop's index inside `expected.hex`.
    if (actual.empty() || actual.size() != expected.hex.size()) return false;
    // `actual` is already lowercase, so only the expected side is folded.
    for (std::size_t i = 0; i < actual.size(); ++i)
        if (actual[i] != lower_ascii(expected.hex[i])) return false;
    return true;
}

bool file_is_current(const DownloadItem& item) {
    struct stat info {};
    if (::stat(item.dest.c_str(), &info) != 0) return false;
    // The length first: a file of the wrong length is never read.
    if (item.size && static_cast<std::uint64_t>(info.st_size) != *item.size) return false;
    // Without a digest to compare, being there with the right length (if one is given) is enough.
    if (item.hash.kind == HashKind::none) return true;
    auto contents = read_file(item.dest);
    // A file that cannot be read counts as not current.
    return contents && hash_matches(item.hash, *contents);
}

}  // namespace corvanel
