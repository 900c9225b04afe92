// Installed instances for launch tests: an instance.json whose index holds real
// files, a fake Java home whose "java" records how it was started, and the
// Java stand-in for the game on the machine's real JVM.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/instances/spec.hpp"

namespace corvanel::testing {

namespace fs = std::filesystem;

// A file's index entry as install writes it (size, time and SHA-1 of now).
IndexedFile indexed(const fs::path& file);

// A Java home with release (JAVA_VERSION=`version`), lib/jvm.cfg, lib/modules
// and a bin/java script that writes its arguments to argv.txt, its environment
// to env.txt and its folder to cwd.txt in the folder it runs in, then exits 0.
fs::path fake_java_home(const fs::path& home, const std::string& version);

// Lines of a file written by the fake java.
std::vector<std::string> recorded_lines(const fs::path& file);

// A spec for `java`: the assets index "17" under `shared`/assets/indexes,
// one library jar, and arguments using placeholders.
InstanceSpec sample_spec(const fs::path& shared, const fs::path& java, const std::string& java_version);

// The machine's JVM and the compiled stand-in game.
fs::path test_java();
fs::path fake_game_classes();

// A spec that runs the stand-in game on the real JVM.
InstanceSpec fake_game_spec(const fs::path& shared);

}  // namespace corvanel::testing
