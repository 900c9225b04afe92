/*
 * Hashes bytes through OpenSSL and compares the hexadecimal text with an expected digest. The
 * buffer and file helpers both drive a Digest: construct it, update it any number of times, finish
 * it once. A library failure is held in the state rather than reported at once: later updates do
 * nothing, the finish gives an empty string, and the comparison counts that as a mismatch.
 */
#include "core/support/digest.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <openssl/evp.h>

namespace corvanel {

namespace {

// Fetched once: given the built-in handle instead, OpenSSL 3 looks the
// algorithm up in its provider tables, under their lock, at every digest's start.
const EVP_MD* fetched(const char* name, const EVP_MD* built_in) {
    const EVP_MD* algorithm = EVP_MD_fetch(nullptr, name, nullptr);
    // Falling back keeps a failed fetch from looking like `none`, which is what null means to the
    // constructor.
    return algorithm ? algorithm : built_in;
}

const EVP_MD* algorithm_of(HashKind kind) {
    switch (kind) {
        case HashKind::sha1: {
            static const EVP_MD* const sha1 = fetched("SHA1", EVP_sha1());
            return sha1;
        }
        case HashKind::sha256: {
            static const EVP_MD* const sha256 = fetched("SHA256", EVP_sha256());
            return sha256;
        }
        case HashKind::sha512: {
            static const EVP_MD* const sha512 = fetched("SHA512", EVP_sha512());
            return sha512;
        }
        case HashKind::none:
            return nullptr;
    }
    return nullptr;
}

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr std::size_t file_piece = 256 * 1024;

}  // namespace

struct Digest::State {
    EVP_MD_CTX* context = nullptr;
    bool broken = false;  // the library failed; the digest finishes empty
    ~State() { EVP_MD_CTX_free(context); }
};

Digest::Digest(HashKind kind) : kind_(kind) {
    const EVP_MD* algorithm = algorithm_of(kind);
    // With no state, updates are ignored and the finish is empty.
    if (!algorithm) return;
    state_ = std::make_unique<State>();
    state_->context = EVP_MD_CTX_new();
    if (!state_->context || EVP_DigestInit_ex(state_->context, algorithm, nullptr) != 1) state_->broken = true;
}

// Defaulted here because destroying the unique_ptr needs the complete State, which the header only
// declares.
Digest::~Digest() = default;
Digest::Digest(Digest&& other) noexcept = default;
Digest& Digest::operator=(Digest&& other) noexcept = default;

void Digest::update(std::string_view bytes) {
    if (!state_ || state_->broken || bytes.empty()) return;
    if (EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) != 1) state_->broken = true;
}

std::string Digest::finish_hex() {
    if (!state_) return {};
    // Taking the state out ends the digest: a second finish returns empty, and the context is
    // freed on every return below.
    auto state = std::move(state_);
    if (state->broken) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state->context, digest, &length) != 1) return {};
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: byte 0xa7 becomes "a7", so the 32 bytes of SHA-256 give 64 characters.
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 0xf];
    }
    return hex;
}

std::string digest_hex(HashKind kind, std::string_view bytes) {
    Digest digest(kind);
    digest.update(bytes);
    return digest.finish_hex();
}

Result<std::string> file_digest_hex(HashKind kind, const std::filesystem::path& path) {
    auto failed = [&](int err) { return fail(io_error("read", path, std::error_code(err, std::generic_category()))); };
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failed(errno);
    Digest digest(kind);
    std::vector<char> piece(file_piece);
    for (;;) {
        ssize_t got = ::read(fd, piece.data(), piece.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // Saved first, since close may overwrite errno.
            int err = errno;
            ::close(fd);
            return failed(err);
        }
        if (got == 0) break;
        // A read may fill only part of the buffer, so just the `got` bytes are hashed.
        digest.update(std::string_view(piece.data(), static_cast<std::size_t>(got)));
    }
    ::close(fd);
    return digest.finish_hex();
}

bool digest_matches(const ExpectedHash& expected, std::string_view actual_hex) {
    if (expected.kind == HashKind::none) return true;
    // An empty digest means nothing was computed; without this test it would match an empty
    // expected text.
    if (actual_hex.empty() || actual_hex.size() != expected.hex.size()) return false;
    // Only the expected side is lowered, so an uppercase letter in `actual_hex` is a mismatch.
    for (std::size_t i = 0; i < actual_hex.size(); ++i)
        if (actual_hex[i] != lower_ascii(expected.hex[i])) return false;
    return true;
}

bool hash_matches(const ExpectedHash& expected, std::string_view bytes) {
    // Returns early to spare hashing the buffer.
    if (expected.kind == HashKind::none) return true;
    return digest_matches(expected, digest_hex(expected.kind, bytes));
}

}  // namespace corvanel
