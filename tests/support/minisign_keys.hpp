// Minisign key pairs and signatures made at run time with the minisign tool,
// so no secret key is ever part of the sources.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace corvanel::testing {

struct MinisignKeys {
    std::filesystem::path public_file;
    std::filesystem::path secret_file;
    std::string public_key_base64;  // the public-key file's whole text, base64-encoded
};

// A new password-less key pair in `dir`.
MinisignKeys make_minisign_keys(const std::filesystem::path& dir);

// The signature file of `data`, base64-encoded as the update feed carries it.
// `legacy` signs the data itself ("Ed") instead of its BLAKE2b digest ("ED").
std::string minisign_sign(const MinisignKeys& keys, std::string_view data, bool legacy = false);

}  // namespace corvanel::testing
