// A keychain in memory for tests: counts its calls and fails on request.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/accounts/keychain.hpp"

namespace corvanel::testing {

// Keeps secrets in a map and lets a test make each keychain operation fail separately. The
// inherited operations are counted, while set, erase and get let the test arrange or inspect
// secrets without changing the count.
class MemoryKeychain final : public Keychain {
public:
    Status open() override {
        note();
        if (open_fails) return fail("no keychain here");
        return {};
    }
    Result<std::optional<std::string>> read_secret(const KeychainEntry& entry) override {
        // Counting comes before the failure check, so failed calls count too.
        note();
        if (read_fails) return fail("the keychain is locked");
        std::lock_guard guard(lock_);
        auto it = secrets_.find(key_of(entry));
        // A missing entry is a success with no value, unlike a locked keychain, which is an error.
        if (it == secrets_.end()) return std::optional<std::string>();
        return std::optional<std::string>(it->second);
    }
    Status store_secret(const KeychainEntry& entry, std::string_view secret) override {
        note();
        if (store_fails) return fail("the keychain refused");
        std::lock_guard guard(lock_);
        secrets_[key_of(entry)] = std::string(secret);
        return {};
    }

    void set(const KeychainEntry& entry, std::string secret) {
        std::lock_guard guard(lock_);
        secrets_[key_of(entry)] = std::move(secret);
    }
    void erase(const KeychainEntry& entry) {
        std::lock_guard guard(lock_);
        secrets_.erase(key_of(entry));
    }
    std::optional<std::string> get(const KeychainEntry& entry) {
        std::lock_guard guard(lock_);
        auto it = secrets_.find(key_of(entry));
        if (it == secrets_.end()) return std::nullopt;
        return it->second;
    }

    std::atomic<int> calls{0};
    std::function<void()> on_call;  // set before use; runs on the calling thread
    std::atomic<bool> open_fails{false};
    std::atomic<bool> read_fails{false};
    std::atomic<bool> store_fails{false};

private:
    // Runs before the callers take the lock, so the callback may use set, get or erase without
    // deadlock.
    void note() {
        ++calls;
        if (on_call) on_call();
    }
    // A pair keeps the two texts apart: "a" with "bc" and "ab" with "c" stay different keys, which
    // joining them would not ensure.
    static std::pair<std::string, std::string> key_of(const KeychainEntry& entry) {
        return {entry.service, entry.user};
    }
    std::mutex lock_;
    std::map<std::pair<std::string, std::string>, std::string> secrets_;
};

}  // namespace corvanel::testing
