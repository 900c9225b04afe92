/*
 * Sets up a throwaway data folder and an app around it, then starts the game through the
 * dispatcher and blocks until the reply comes. The caller must save the instance's meta and spec
 * into the folder before the first play(). A setup or launch failure handled here ends the whole
 * program, so callers have no error to check.
 */
#include "bench/support/play_session.hpp"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>

#include "app/dispatch.hpp"
#include "core/instances/list.hpp"

namespace corvanel::bench {

PlayArgs read_play_args(int argc, char** argv, std::string_view program) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %.*s <stand-in classes folder> [rounds] [java]\n",
                     static_cast<int>(program.size()), program.data());
        std::exit(2);
    }
    PlayArgs args;
    args.classes = fs::absolute(argv[1]);
    if (argc > 2) args.rounds = std::atoi(argv[2]);
    // canonical resolves links to the real java binary and throws if the path does not exist.
    args.java = fs::canonical(argc > 3 ? argv[3] : "/usr/bin/java");
    return args;
}

InstanceMeta bench_instance_meta() {
    InstanceMeta meta;
    meta.id = "bench";
    meta.name = "bench";
    meta.minecraft = "1.21.4";
    meta.memory_mb = 256;
    return meta;
}

InstanceSpec stand_in_spec(const fs::path& java) {
    InstanceSpec spec;
    spec.name = "bench";
    spec.minecraft = "1.21.4";
    spec.version_type = "release";
    spec.java = java;
    spec.java_version = "17";
    spec.main_class = "FakeGame";
    spec.asset_index = "19";
    spec.jvm_args = {"-cp", "${classpath}"};
    spec.game_args = {"--username", "${auth_player_name}"};
    return spec;
}

IndexedFile indexed(const fs::path& path) {
    // Zeroed first, so a path that can't be read gives size 0 and time 0.
    struct stat info {};
    ::stat(path.c_str(), &info);
    // The modification time is in whole milliseconds: 5 s and 250,000,000 ns give 5,250.
    return {path, static_cast<std::uint64_t>(info.st_size),
            static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000 +
                static_cast<std::uint64_t>(info.st_mtim.tv_nsec) / 1'000'000,
            std::nullopt};
}

IndexedFile write_indexed(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the size read next covers all
    // the bytes.
    std::ofstream(path, std::ios::binary) << bytes;
    return indexed(path);
}

namespace {

fs::path temp_root(std::string_view program) {
    // mkdtemp replaces the six X's in place, so the string afterwards holds the folder's real
    // path.
    std::string pattern = "/tmp/" + std::string(program) + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return pattern;
}

}  // namespace

PlaySession::PlaySession(std::string_view program)
    : root(temp_root(program)), data(root / "data"), instance(instance_dir(data, "bench")) {
    app.data_dir = data;
    app.accounts.accounts.push_back(Account{"0123", "Steve", std::nullopt, "refresh", "token", UINT64_MAX});
    app.accounts.active = "0123";
    app.settings.minimize_on_play = false;
    app.http_client = *build_http_client(HttpClientOptions{});
    fs::create_directories(instance);
}

PlaySession::~PlaySession() {
    // The client is shut down while the app and its folder still exist. Removal errors are then
    // ignored, since a destructor should not throw.
    app.http_client->shut_down();
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

void PlaySession::play() {
    // The callback captures this promise by reference; waiting on the future below keeps it alive
    // until the reply is set.
    std::promise<Result<Json>> done;
    auto answer = done.get_future();
    shell.run_on_main([&] {
        dispatch(ctx, "launch_instance", Json{{"id", "bench"}}, [&](auto reply) { done.set_value(reply); });
    });
    if (auto reply = answer.get(); !reply) {
        std::fprintf(stderr, "launch_instance: %s\n", reply.error().text().c_str());
        std::exit(1);
    }
}

// Counts over all events recorded so far, so callers compare with an earlier count to spot a new
// one.
std::size_t PlaySession::count_states(std::string_view state) const {
    std::size_t count = 0;
    for (const auto& event : shell.events_named("game-state"))
        if (event.payload["state"] == state) ++count;
    return count;
}

}  // namespace corvanel::bench
