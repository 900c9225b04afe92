// Temporary folders for tests, removed at the end of the test.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvanel::testing {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const fs::path& rest) const { return path_ / rest; }

private:
    fs::path path_;
};

// A private data folder: sets CORVANEL_DATA for the test's lifetime.
class TempDataDir {
public:
    TempDataDir();
    ~TempDataDir();
    const fs::path& path() const { return dir_.path(); }

private:
    TempDir dir_;
    std::optional<std::string> previous_;
};

// Writes a whole file, creating its folder.
void write_text(const fs::path& path, const std::string& text);
std::string read_text(const fs::path& path);

// A process id that no process has, as text: pid_max itself, since every id
// stays below it. It names the owner of a leftover whose process is gone.
std::string pid_of_no_process();

// Every path below `root`, relative and sorted; a folder's ends in "/".
std::vector<std::string> tree(const fs::path& root);

}  // namespace corvanel::testing
