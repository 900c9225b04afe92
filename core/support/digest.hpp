// Digests: SHA-1, SHA-256 and SHA-512 over a buffer, a file or a stream of
// pieces, as lowercase hexadecimal; and the comparison with an expected digest
// as feeds and manifests write it (any letter case).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/support/error.hpp"

namespace corvanel {

enum class HashKind { sha1, sha256, sha512, none };

// The expected digest as hexadecimal text (any letter case); `none` always matches.
struct ExpectedHash {
    HashKind kind = HashKind::none;
    std::string hex;

    static ExpectedHash sha1(std::string hex) { return {HashKind::sha1, std::move(hex)}; }
    static ExpectedHash sha256(std::string hex) { return {HashKind::sha256, std::move(hex)}; }
    static ExpectedHash sha512(std::string hex) { return {HashKind::sha512, std::move(hex)}; }
    static ExpectedHash none() { return {}; }
};

// A digest fed piece by piece, so a body is hashed as it arrives and never
// needs to be whole in memory. `none` takes everything and finishes empty.
class Digest {
public:
    explicit Digest(HashKind kind);
    ~Digest();
    Digest(Digest&& other) noexcept;
    Digest& operator=(Digest&& other) noexcept;
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    void update(std::string_view bytes);
    // The lowercase hexadecimal digest; empty for `none` or when the library
    // failed. Ends the digest: later updates are ignored.
    std::string finish_hex();

private:
    struct State;
    HashKind kind_;
    std::unique_ptr<State> state_;
};

// The lowercase hexadecimal digest of `bytes`; empty for `none`.
std::string digest_hex(HashKind kind, std::string_view bytes);

// The digest of a file read in pieces; errors read "read <path>: <why>".
Result<std::string> file_digest_hex(HashKind kind, const std::filesystem::path& path);

// True when `actual_hex` (lowercase, as the functions above give it) is the
// expected digest, letter case aside; `none` always.
bool digest_matches(const ExpectedHash& expected, std::string_view actual_hex);

// True when the buffer's digest matches (letter case aside); `none` always.
bool hash_matches(const ExpectedHash& expected, std::string_view bytes);

}  // namespace corvanel
