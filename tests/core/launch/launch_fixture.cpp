#include "tests/core/launch/launch_fixture.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "core/support/digest.hpp"
#include "test_paths.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel::testing {

IndexedFile indexed(const fs::path& file) {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
    IndexedFile entry;
    entry.path = file;
    entry.size = static_cast<std::uint64_t>(info.st_size);
    entry.mtime_ms = static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
    entry.sha1 = file_digest_hex(HashKind::sha1, file).value_or("");
    return entry;
}

fs::path fake_java_home(const fs::path& home, const std::string& version) {
    write_text(home / "release", "IMPLEMENTOR=\"Test\"\nJAVA_VERSION=\"" + version + "\"\n");
    write_text(home / "lib" / "jvm.cfg", "-server KNOWN\n");
    write_text(home / "lib" / "modules", "modules");
    auto java = home / "bin" / "java";
    write_text(java,
               "#!/bin/sh\n"
               "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > argv.txt\n"
               "env > env.txt\n"
               "pwd > cwd.txt\n");
    fs::permissions(java, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    return java;
}

std::vector<std::string> recorded_lines(const fs::path& file) {
    std::vector<std::string> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

InstanceSpec sample_spec(const fs::path& shared, const fs::path& java, const std::string& java_version) {
    auto index_file = shared / "assets" / "indexes" / "17.json";
    write_text(index_file, "{\"objects\":{}}");
    auto library = shared / "libraries" / "lib.jar";
    write_text(library, "jar bytes");
    auto game_jar = shared / "versions" / "1.21.4.jar";
    write_text(game_jar, "game jar");

    InstanceSpec spec;
    spec.name = "test";
    spec.minecraft = "1.21.4";
    spec.version_type = "release";
    spec.fabric_loader = "0.16.9";
    spec.java = java;
    spec.java_version = java_version;
    spec.main_class = "net.fabricmc.loader.impl.launch.knot.KnotClient";
    spec.classpath = {library, game_jar};
    spec.game_jar = game_jar;
    spec.jvm_args = {"-Djava.library.path=${natives_directory}", "-cp", "${classpath}"};
    spec.game_args = {"--username",  "${auth_player_name}", "--accessToken", "${auth_access_token}",
                      "--assetsDir", "${assets_root}",      "--version",     "${version_name}"};
    spec.asset_index = "17";
    spec.index = {indexed(index_file), indexed(library), indexed(game_jar)};
    return spec;
}

fs::path test_java() { return CORVANEL_TEST_JAVA; }
fs::path fake_game_classes() { return CORVANEL_FAKEGAME_DIR; }

InstanceSpec fake_game_spec(const fs::path& shared) {
    auto spec = sample_spec(shared, test_java(), "17.0.15");
    spec.classpath = {fake_game_classes()};
    spec.main_class = "FakeGame";
    spec.jvm_args = {"-Xshare:auto", "-cp", "${classpath}"};
    spec.game_args = {"--username", "${auth_player_name}"};
    return spec;
}

}  // namespace corvanel::testing
