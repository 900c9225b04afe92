/*
 * Wraps OpenSSL's random source, AES-256-GCM and SHA-256, and encodes bytes as URL-ready text.
 * Sealing appends the tag to the ciphertext and opening cuts it off again, so both must agree on
 * tag_size. Each sealing or opening call owns its cipher context and shares no state with others
 * except OpenSSL's error queue, which failures are read from and then emptied.
 */
#include "core/accounts/crypto.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <memory>

namespace corvanel {
namespace {

constexpr std::size_t key_size = 32;
constexpr std::size_t nonce_size = 12;
constexpr std::size_t tag_size = 16;

std::string openssl_error_text() {
    // ERR_get_error takes the oldest queued error, usually the root cause; the rest are dropped
    // below so that a later failure doesn't report them.
    unsigned long code = ERR_get_error();
    if (code == 0) return "unknown error";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return text;
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }
unsigned char* bytes_of(std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); }

}  // namespace

Result<std::string> random_bytes(std::size_t count) {
    std::string out(count, '\0');
    if (count > 0 && RAND_bytes(bytes_of(out), static_cast<int>(count)) != 1)
        return fail("no random source: " + openssl_error_text());
    return out;
}

Result<std::string> aes256gcm_seal(std::string_view key, std::string_view nonce, std::string_view plain) {
    // The nonce comes from the caller, who must never use one twice with the same key: GCM loses
    // its protection when that happens.
    if (key.size() != key_size || nonce.size() != nonce_size) return fail("wrong key or nonce length");
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // GCM adds no padding, so 5 plain bytes give 5 + 16 = 21 sealed bytes.
    std::string out(plain.size() + tag_size, '\0');
    int written = 0;
    int last = 0;
    // The order matters: the cipher is chosen first, then the nonce length, and only then the key
    // and nonce are set. The tag exists only after the final step.
    bool ok =
        ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, nonce_size, nullptr) == 1 &&
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes_of(key), bytes_of(nonce)) == 1 &&
        EVP_EncryptUpdate(ctx.get(), bytes_of(out), &written, bytes_of(plain), static_cast<int>(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx.get(), bytes_of(out) + written, &last) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tag_size, bytes_of(out) + plain.size()) == 1;
    if (!ok) return fail(openssl_error_text());
    return out;
}

Result<std::string> aes256gcm_open(std::string_view key, std::string_view nonce, std::string_view sealed) {
    if (key.size() != key_size || nonce.size() != nonce_size || sealed.size() < tag_size)
        return fail("wrong key, nonce or length");
    std::string_view cipher = sealed.substr(0, sealed.size() - tag_size);
    // A copy, because the control call that sets the tag takes a pointer to non-const data.
    std::string tag(sealed.substr(cipher.size()));
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    std::string out(cipher.size(), '\0');
    int written = 0;
    int last = 0;
    // Decrypted bytes land in `out` before the tag is checked in the final step, so `out` may be
    // returned only when the whole chain succeeds.
    bool ok =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, nonce_size, nullptr) == 1 &&
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes_of(key), bytes_of(nonce)) == 1 &&
        EVP_DecryptUpdate(ctx.get(), bytes_of(out), &written, bytes_of(cipher), static_cast<int>(cipher.size())) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tag_size, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), bytes_of(out) + written, &last) == 1;
    ERR_clear_error();
    if (!ok) return fail("the tag does not match");
    return out;
}

std::string sha256(std::string_view bytes) {
    std::string out(SHA256_DIGEST_LENGTH, '\0');
    SHA256(bytes_of(bytes), bytes.size(), bytes_of(out));
    return out;
}

std::string encode_base64url(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    // Four characters for every three bytes, rounded up: 4 bytes need (16 + 2) / 3 = 6.
    out.reserve((bytes.size() * 4 + 2) / 3);
    std::size_t i = 0;
    // The cast keeps bytes above 127 from turning negative and filling the upper bits when
    // shifted.
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    for (; i + 3 <= bytes.size(); i += 3) {
        unsigned v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    std::size_t rest = bytes.size() - i;
    // One byte left gives two characters: 77 splits into 19 and 16, so "M" becomes "TQ".
    if (rest == 1) {
        unsigned v = at(i) << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
    } else if (rest == 2) {
        unsigned v = (at(i) << 16) | (at(i + 1) << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
    }
    return out;
}

}  // namespace corvanel
