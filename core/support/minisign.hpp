// Minisign signatures: the public-key and signature files as the update feed
// carries them (each file's whole text, base64-encoded), checked with Ed25519.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/support/error.hpp"

namespace corvanel {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
    bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 digest of the data
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;  // after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};
};

// Strict base64 (standard alphabet, padding required, no white space).
Result<std::string> decode_base64(std::string_view text);
std::string encode_base64(std::string_view bytes);

// The text of a public-key file ("untrusted comment: …" then the key line), or
// the key line alone.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text);
// The same, base64-encoded as a whole (the form the build setting takes);
// white space around the text is ignored.
Result<MinisignPublicKey> decode_minisign_public_key(std::string_view base64_text);

Result<MinisignSignature> parse_minisign_signature(std::string_view file_text);
Result<MinisignSignature> decode_minisign_signature(std::string_view base64_text);

// Checks the key id, the signature over `data` and the global signature over
// the trusted comment. Succeeds only when all three hold.
Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature, std::string_view data);

// Both texts base64-encoded, as the build setting and the feed give them.
Status verify_minisign_base64(std::string_view public_key_base64, std::string_view signature_base64,
                              std::string_view data);

}  // namespace corvanel
