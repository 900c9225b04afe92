// The few cryptographic jobs of the accounts: random bytes from the system's
// source, AES-256-GCM for accounts.dat, SHA-256 and base64url for PKCE.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/support/error.hpp"

namespace corvanel {

// `count` fresh bytes; "no random source: <why>" when the source fails.
Result<std::string> random_bytes(std::size_t count);

// AES-256-GCM with a 12-byte nonce and no associated data: the ciphertext
// (as long as the plain text) followed by the 16-byte tag.
Result<std::string> aes256gcm_seal(std::string_view key, std::string_view nonce, std::string_view plain);
// The plain text, or an error when the key, nonce or tag do not match.
Result<std::string> aes256gcm_open(std::string_view key, std::string_view nonce, std::string_view sealed);

// The 32-byte digest.
std::string sha256(std::string_view bytes);

// RFC 4648 section 5 alphabet, no padding.
std::string encode_base64url(std::string_view bytes);

}  // namespace corvanel
