// The Minecraft profile service and texture server on loopback HTTPS for the
// real-window skin checks, with the one account they sign in as. Uploads are
// kept with their form fields in the order they arrived, which the services'
// own parser does not promise to keep.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "core/support/error.hpp"

namespace corvanel::testing {

inline constexpr std::string_view test_account_uuid = "6a1b2c3d4e5f40718293a4b5c6d7e8f9";
inline constexpr std::string_view test_account_name = "Tester";
inline constexpr std::string_view test_account_token = "window-test-token";

// The signed-in test account, written through the real store, so its tokens
// are sealed under a key in the session's keychain like any other.
Status write_test_account(const std::filesystem::path& data_dir);

struct FakeUpload {
    std::vector<std::string> fields;  // form field names in arrival order
    std::string variant;
    std::string file;
};

class FakeMojang {
public:
    FakeMojang();
    ~FakeMojang();
    FakeMojang(const FakeMojang&) = delete;
    FakeMojang& operator=(const FakeMojang&) = delete;

    std::string base_url() const;  // "https://127.0.0.1:PORT"
    std::string textures_base() const { return base_url() + "/textures"; }
    // Every upload so far: fields, variant, the file's size and SHA-256.
    std::string uploads_json() const;

private:
    std::string profile_json() const;  // under lock_

    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex lock_;
    std::vector<FakeUpload> uploads_;
    std::string worn_variant_;  // "" while the account wears the default skin
    std::size_t worn_index_ = 0;
};

}  // namespace corvanel::testing
