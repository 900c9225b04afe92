/*
 * Installs a Java runtime in a fixed order: ask the API for the release, take the process-wide
 * lock, reuse an intact copy or clear a damaged one, download, unpack into a ".partial" folder,
 * check it, rename it into place. The lock is a coroutine queue whose guard frees it when the
 * install ends, on success or failure. Unpacking runs on the client's blocking pool. Since the
 * target name appears through the rename, a half-unpacked runtime never carries it.
 */
#include "core/game/java_install.hpp"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <deque>
#include <memory>
#include <mutex>

#include "core/archive/runtime_unpack.hpp"
#include "core/game/game_paths.hpp"
#include "core/net/download.hpp"

namespace corvanel {
namespace {

constexpr std::string_view platform_os = "linux";
constexpr std::string_view platform_arch = "x64";

// One holder at a time, waiters served in the order they came; a waiting
// coroutine holds no thread and resumes on its own executor.
class InstallLock {
public:
    // Owns one turn of the lock. Moving empties the source, so release runs once however often the
    // guard is handed on.
    class Guard {
    public:
        explicit Guard(InstallLock* owner) : owner_(owner) {}
        Guard(Guard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (owner_) owner_->release();
        }

    private:
        InstallLock* owner_;
    };

    Async<Guard> acquire() {
        auto initiate = [this](auto handler) {
            // std::function needs a copyable callable, while the awaiting handler can only be
            // moved, so it lives behind a shared pointer.
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            // Posting queues the coroutine on its own executor, so it doesn't run inside the call
            // of whoever releases the lock.
            auto resume = [shared] { asio::post(std::move(*shared)); };
            std::unique_lock guard(lock_);
            if (held_) {
                waiters_.push_back(std::move(resume));
                return;
            }
            held_ = true;
            guard.unlock();
            resume();
        };
        auto waiting = asio::async_initiate<const asio::use_awaitable_t<>, void()>(initiate, asio::use_awaitable);
        co_await std::move(waiting);
        // By now held_ is already true on this caller's behalf, set either by the free path above
        // or kept by release, so the guard only has to give it back.
        co_return Guard(this);
    }

private:
    // When someone waits, held_ stays true during the handover, so a newcomer can't slip in ahead.
    // The callback runs after the mutex is freed.
    void release() {
        std::function<void()> next;
        {
            std::lock_guard guard(lock_);
            if (waiters_.empty()) {
                held_ = false;
                return;
            }
            next = std::move(waiters_.front());
            waiters_.pop_front();
        }
        next();  // the lock passes straight to the next waiter
    }

    std::mutex lock_;
    bool held_ = false;
    std::deque<std::function<void()>> waiters_;
};

InstallLock& java_install_lock() {
    static InstallLock lock;
    return lock;
}

std::error_code rename_folder(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    return ec;
}

// Removes whatever is at `path` (a link itself, never what it points to).
std::error_code remove_any(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    return ec;
}

bool exists_following_links(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// Looks at the link itself, so a link whose target is gone still counts as present.
bool exists_at_all(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

Async<void> pause_for(std::chrono::milliseconds delay) {
    auto executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor, delay);
    auto waiting = timer.async_wait(asio::use_awaitable);
    co_await std::move(waiting);
}

// <api>/v3/assets/latest/<major>/hotspot?architecture=x64&image_type=jre&os=linux&vendor=eclipse
std::string adoptium_latest_url(std::string_view adoptium_api, std::uint32_t major) {
    return std::string(adoptium_api) + "/v3/assets/latest/" + std::to_string(major) +
           "/hotspot?architecture=" + std::string(platform_arch) + "&image_type=jre&os=" + std::string(platform_os) +
           "&vendor=eclipse";
}

Result<std::vector<AdoptiumAsset>> parse_adoptium_assets(std::string_view bytes) {
    return read_json_text<std::vector<AdoptiumAsset>>(bytes);
}

}  // namespace

Status unpack_java_archive(const fs::path& archive, const fs::path& dest) {
    // Only the last extension counts: jre.tar.gz has ".gz" and goes to the tar reader.
    if (archive.extension() == ".zip") return unpack_runtime_zip(archive, dest);
    return unpack_tar_gz(archive, dest);
}

Async<Result<JavaInfo>> install_java(const HttpClient& client, fs::path data_dir, std::uint32_t major,
                                     std::string adoptium_api, JavaInstallOptions options) {
    std::string url = adoptium_latest_url(adoptium_api, major);
    CO_TRY_AWAIT(auto body, http_get_bytes(client, url));
    auto assets = CO_TRY(parse_adoptium_assets(body).map_error(context("unexpected JSON from " + url)));
    if (assets.empty())
        co_return fail("no Temurin " + std::to_string(major) + " JRE for " + std::string(platform_os) + " " +
                       std::string(platform_arch));
    // Both references point into assets, which stays alive in the coroutine frame across every
    // wait below.
    const AdoptiumAsset& asset = assets.front();
    const AdoptiumPackage& package = asset.binary.package;
    // Both names become paths; a reply must not steer them out of the runtimes folder.
    CO_TRY(check_plain_id("Java release name", "temurin-" + asset.release_name));
    CO_TRY(check_plain_id("Java package name", package.name));

    fs::path runtimes = runtimes_dir(data_dir);
    // Release jdk-17.0.2+8 becomes temurin-jdk-17.0.2+8, the folder form that
    // find_runtime_for_major looks for.
    fs::path target = runtimes / ("temurin-" + asset.release_name);

    auto locking = java_install_lock().acquire();
    auto held = co_await std::move(locking);

    // This check must come after the lock is taken: an install that waited here finds the runtime
    // the previous holder finished and skips the download.
    if (auto java = find_java_in(target)) co_return describe_java(*java);
    // Whatever remains at the target holds no intact Java. It has to go first, because a folder
    // can't be renamed onto one that isn't empty. The second test catches dangling links.
    if (exists_following_links(target) || exists_at_all(target)) {
        if (auto ec = remove_any(target))
            co_return fail(Error(ec.message()).add_context("removing the damaged Java in " + target.string()));
    }

    fs::path archive = runtimes / package.name;
    std::vector<DownloadItem> items{
        DownloadItem{package.link, archive, package.size, ExpectedHash::sha256(package.checksum)}};
    CO_CHECK_AWAIT(download_file(client, std::move(items)));

    fs::path unpacked = archive;
    // Appends to the file name instead of adding a folder, so the unpacked folder sits beside the
    // target and one rename can move it.
    unpacked += ".partial";
    if (exists_at_all(unpacked)) {
        if (auto ec = remove_any(unpacked)) co_return fail(system_error(ec));
    }
    // The lambda copies both paths, so the pool's work doesn't depend on this frame's variables.
    auto unpacking =
        offload(client.blocking_pool(), [archive, unpacked] { return unpack_java_archive(archive, unpacked); });
    auto unpack_status = co_await std::move(unpacking);
    if (!unpack_status) co_return fail(std::move(unpack_status).error());
    {
        // A leftover archive does no harm to the unpacked runtime, so failing to delete it doesn't
        // fail the install.
        std::error_code ignored;
        fs::remove(archive, ignored);
    }
    if (!find_java_in(unpacked)) co_return fail("the downloaded Java is missing files");

    auto rename = options.rename ? options.rename : rename_folder;
    // At least one attempt is forced, since the loop counts from 1 and would never equal a limit
    // of 0.
    int attempts = std::max(options.rename_attempts, 1);
    // With the defaults, 20 attempts have 19 pauses of 250 ms between them, about 4.75 seconds
    // before the last error is reported.
    for (int attempt = 1;; ++attempt) {
        std::error_code ec = rename(unpacked, target);
        if (!ec) break;
        if (attempt == attempts) co_return fail(Error(ec.message()).add_context("moving Java into " + target.string()));
        auto pausing = pause_for(options.rename_pause);
        co_await std::move(pausing);
    }

    // The program is searched for again because the path found before the rename lay inside the
    // ".partial" folder.
    auto java = find_java_in(target);
    if (!java) co_return fail("java not found after unpacking the runtime");
    co_return describe_java(*java);
}

}  // namespace corvanel
