#include "core/support/minisign.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/support/text.hpp"

namespace corvanel {
namespace {

constexpr std::string_view base64_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

int base64_value(char c) {
    auto at = base64_alphabet.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// Lines without their end ("\n" or "\r\n"); a final line end adds no empty line.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, std::string_view bytes) {
    std::copy_n(reinterpret_cast<const std::uint8_t*>(bytes.data()), N, out.begin());
}

Result<std::string> decode_line(std::string_view line, std::size_t expected_size, std::string_view what) {
    auto bytes = decode_base64(line);
    if (!bytes || bytes->size() != expected_size) return fail(std::string(what) + " is not valid minisign data");
    return bytes;
}

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

bool ed25519_verify(const std::array<std::uint8_t, 32>& key, const std::uint8_t* signature, std::string_view message) {
    PkeyPtr pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), &EVP_PKEY_free);
    MdCtxPtr ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!pkey || !ctx) return false;
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), signature, 64, reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

Result<std::string> blake2b512(std::string_view data) {
    std::string digest(64, '\0');
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(digest.data()), &size, EVP_blake2b512(),
                   nullptr) != 1 ||
        size != 64)
        return fail("cannot compute the BLAKE2b digest");
    return digest;
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) return fail("not base64: its length is not a multiple of 4");
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int v[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + k];
            if (c == '=' && last && k >= 2) {
                ++padding;
                v[k] = 0;
                continue;
            }
            if (padding > 0 || (v[k] = base64_value(c)) < 0) return fail("not base64: unexpected character");
        }
        std::uint32_t group = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out.push_back(static_cast<char>(group >> 16));
        if (padding < 2) out.push_back(static_cast<char>((group >> 8) & 0xff));
        if (padding < 1) out.push_back(static_cast<char>(group & 0xff));
    }
    return out;
}

std::string encode_base64(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = static_cast<std::uint8_t>(bytes[i]) << 16;
        if (n > 1) group |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        if (n > 2) group |= static_cast<std::uint8_t>(bytes[i + 2]);
        out.push_back(base64_alphabet[(group >> 18) & 63]);
        out.push_back(base64_alphabet[(group >> 12) & 63]);
        out.push_back(n > 1 ? base64_alphabet[(group >> 6) & 63] : '=');
        out.push_back(n > 2 ? base64_alphabet[group & 63] : '=');
    }
    return out;
}

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text) {
    auto lines = split_lines(file_text);
    if (!lines.empty() && lines.front().starts_with(untrusted_prefix)) lines.erase(lines.begin());
    if (lines.size() != 1) return fail("the public key is not a minisign public key");
    auto bytes = TRY(decode_line(lines[0], 42, "the public key"));
    if (bytes.compare(0, 2, "Ed") != 0) return fail("the public key uses an unknown signature algorithm");
    MinisignPublicKey key;
    copy_into(key.key_id, std::string_view(bytes).substr(2, 8));
    copy_into(key.key, std::string_view(bytes).substr(10, 32));
    return key;
}

Result<MinisignPublicKey> decode_minisign_public_key(std::string_view base64_text) {
    auto text = decode_base64(trim_ascii(base64_text));
    if (!text) return fail("the public key is not base64 text");
    return parse_minisign_public_key(*text);
}

Result<MinisignSignature> parse_minisign_signature(std::string_view file_text) {
    auto lines = split_lines(file_text);
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix))
        return fail("the signature is not a minisign signature");
    auto sig = TRY(decode_line(lines[1], 74, "the signature"));
    MinisignSignature out;
    if (sig.compare(0, 2, "ED") == 0)
        out.prehashed = true;
    else if (sig.compare(0, 2, "Ed") != 0)
        return fail("the signature uses an unknown signature algorithm");
    copy_into(out.key_id, std::string_view(sig).substr(2, 8));
    copy_into(out.signature, std::string_view(sig).substr(10, 64));
    out.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    auto global = TRY(decode_line(lines[3], 64, "the signature's trusted comment"));
    copy_into(out.global_signature, global);
    return out;
}

Result<MinisignSignature> decode_minisign_signature(std::string_view base64_text) {
    auto text = decode_base64(trim_ascii(base64_text));
    if (!text) return fail("the signature is not base64 text");
    return parse_minisign_signature(*text);
}

Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature, std::string_view data) {
    if (key.key_id != signature.key_id) return fail("the package was signed with a different key");
    std::string digest;
    if (signature.prehashed) digest = TRY(blake2b512(data));
    if (!ed25519_verify(key.key, signature.signature.data(), signature.prehashed ? std::string_view(digest) : data))
        return fail("the package's signature is not valid");
    std::string signed_comment(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
    signed_comment += signature.trusted_comment;
    if (!ed25519_verify(key.key, signature.global_signature.data(), signed_comment))
        return fail("the signature's trusted comment is not valid");
    return {};
}

Status verify_minisign_base64(std::string_view public_key_base64, std::string_view signature_base64,
                              std::string_view data) {
    auto key = TRY(decode_minisign_public_key(public_key_base64));
    auto signature = TRY(decode_minisign_signature(signature_base64));
    return verify_minisign(key, signature, data);
}

}  // namespace corvanel
