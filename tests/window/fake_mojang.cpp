/*
 * Runs an HTTPS server on a loopback port that answers profile requests, accepts skin uploads and
 * serves the uploaded files back as textures. Handlers run on the server's threads and share the
 * upload list and the worn skin under one mutex. A texture's number is its upload's position in
 * that list, so entries are only ever appended. The account writer stores the same token that the
 * profile and upload handlers demand.
 */
#include "tests/window/fake_mojang.hpp"

#include <chrono>
#include <stdexcept>
#include <utility>

#include "core/accounts/store.hpp"
#include "core/support/digest.hpp"
#include "core/support/json_node.hpp"
#include "core/support/system.hpp"
#include "tests/support/test_server.hpp"

namespace corvanel::testing {
namespace {

// 2,592,000,000 ms exceeds a signed 32-bit int, so the product starts from an unsigned long long.
constexpr std::uint64_t thirty_days_ms = 30ull * 24 * 3600 * 1000;

// On a mismatch the 401 reply is already filled in, so a caller only has to return.
bool authorized(const httplib::Request& request, httplib::Response& response) {
    if (request.get_header_value("Authorization") == "Bearer " + std::string(test_account_token)) return true;
    response.status = 401;
    response.set_content(R"({"errorMessage":"bad token"})", "application/json");
    return false;
}

}  // namespace

Status write_test_account(const std::filesystem::path& data_dir) {
    Account account;
    account.uuid = test_account_uuid;
    account.name = test_account_name;
    account.ms_refresh_token = "window-test-refresh";
    account.mc_token = test_account_token;
    account.mc_expires_ms = now_ms() + thirty_days_ms;  // no refresh while the check runs
    Store store;
    upsert_account(store, std::move(account));
    auto keychain = secret_service_keychain();
    return save_accounts(data_dir, store, *keychain);
}

// Routes are registered before the listening thread starts, and the constructor returns only once
// the server is running, so requests can be sent straight away.
FakeMojang::FakeMojang()
    : server_(std::make_unique<httplib::SSLServer>(TestServer::server_cert_file().c_str(),
                                                   TestServer::server_key_file().c_str())) {
    server_->Get("/minecraft/profile", [this](const httplib::Request& request, httplib::Response& response) {
        if (!authorized(request, response)) return;
        std::lock_guard guard(lock_);
        response.set_content(profile_json(), "application/json");
    });
    server_->Post("/minecraft/profile/skins", [this](const httplib::Request& request, httplib::Response& response,
                                                     const httplib::ContentReader& reader) {
        FakeUpload upload;
        std::vector<std::string> contents;
        if (request.is_multipart_form_data()) {
            reader(
                [&](const httplib::MultipartFormData& part) {
                    // Name and content grow together, so index i means the same part in both. The
                    // data callback may run several times per part and appends to the newest.
                    upload.fields.push_back(part.name);
                    contents.emplace_back();
                    return true;
                },
                [&](const char* data, std::size_t size) {
                    contents.back().append(data, size);
                    return true;
                });
        } else {
            // A body that is not multipart is read and dropped; with a valid token it is still
            // recorded, as an upload without fields.
            reader([](const char*, std::size_t) { return true; });
        }
        // Checked after the body has been consumed; a rejected upload is not recorded.
        if (!authorized(request, response)) return;
        for (std::size_t i = 0; i < upload.fields.size(); ++i) {
            // If a field name repeats, the last part's value wins, while fields keeps every
            // occurrence.
            if (upload.fields[i] == "variant") upload.variant = contents[i];
            if (upload.fields[i] == "file") upload.file = contents[i];
        }
        std::lock_guard guard(lock_);
        if (!upload.file.empty()) {
            worn_variant_ = upload.variant == "slim" ? "SLIM" : "CLASSIC";
            // Set before the push, so the size is the index the new upload will get: with two
            // stored, the third becomes skin-2. An upload without file bytes leaves the worn skin
            // as it was.
            worn_index_ = uploads_.size();
        }
        uploads_.push_back(std::move(upload));
        response.set_content(profile_json(), "application/json");
    });
    // The worn skin is the last file uploaded, under its upload's number.
    server_->Get(R"(/textures/skin-(\d+))", [this](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard guard(lock_);
        std::size_t index = std::stoul(request.matches[1].str());
        // Any recorded upload can be fetched, not just the worn one.
        if (index >= uploads_.size()) {
            response.status = 404;
            return;
        }
        response.set_content(uploads_[index].file, "image/png");
    });
    // Binding here, rather than on the thread, makes the port known before any URL is built from
    // it.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("fake Mojang could not bind");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeMojang::~FakeMojang() {
    // Stopping makes listen_after_bind return so the join can finish; the handlers use this
    // object's members, so the thread must end before they are destroyed.
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string FakeMojang::base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }

// Takes no lock itself: the handlers call it while holding lock_, and locking a std::mutex twice
// on one thread is undefined.
std::string FakeMojang::profile_json() const {
    Json skins = Json::array();
    if (!worn_variant_.empty()) {
        std::string id = "skin-" + std::to_string(worn_index_);
        // Mojang names its textures with http://; the client asks over https.
        skins.push_back({{"id", id},
                         {"state", "ACTIVE"},
                         {"url", "http://127.0.0.1:" + std::to_string(port_) + "/textures/" + id},
                         {"variant", worn_variant_}});
    }
    Json profile = {{"id", test_account_uuid}, {"name", test_account_name}, {"skins", skins}, {"capes", Json::array()}};
    return profile.dump();
}

std::string FakeMojang::uploads_json() const {
    // Locks for itself, so it must not be called with lock_ already held.
    std::lock_guard guard(lock_);
    Json list = Json::array();
    for (const auto& upload : uploads_)
        list.push_back({{"fields", upload.fields},
                        {"variant", upload.variant},
                        {"file_size", upload.file.size()},
                        {"file_sha256", digest_hex(HashKind::sha256, upload.file)}});
    return list.dump();
}

}  // namespace corvanel::testing
