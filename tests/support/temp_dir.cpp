/*
 * Ties temporary folders and an environment variable to the lifetime of objects, and adds small
 * file helpers. TempDataDir restores the variable before its TempDir member removes the folder.
 */
#include "tests/support/temp_dir.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace corvanel::testing {

TempDir::TempDir() {
    // mkdtemp replaces the X's in this buffer, so `pattern` then holds the real path.
    std::string pattern = (fs::temp_directory_path() / "corvanel-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // Errors go to `ec`, since an exception leaving a destructor would end the program.
    std::error_code ec;
    // Tests may leave read-only folders behind; make them writable first.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // Done before the iterator steps into the folder, which needs these rights. Symlinks are
        // skipped because the change would follow them to their targets.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
}

TempDataDir::TempDataDir() {
    // An unset variable stays apart from an empty one, so the destructor can restore either.
    if (const char* old = std::getenv("CORVANEL_DATA")) previous_ = old;
    ::setenv("CORVANEL_DATA", dir_.path().c_str(), 1);
}

TempDataDir::~TempDataDir() {
    if (previous_)
        ::setenv("CORVANEL_DATA", previous_->c_str(), 1);
    else
        ::unsetenv("CORVANEL_DATA");
}

void write_text(const fs::path& path, const std::string& text) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// stoull stops at the file's trailing newline, which leaves only the digits.
std::string pid_of_no_process() { return std::to_string(std::stoull(read_text("/proc/sys/kernel/pid_max"))); }

std::vector<std::string> tree(const fs::path& root) {
    std::vector<std::string> out;
    // A root holding a/b.txt gives "a/" and "a/b.txt".
    for (const auto& entry : fs::recursive_directory_iterator(root))
        out.push_back(fs::relative(entry.path(), root).string() + (entry.is_directory() ? "/" : ""));
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace corvanel::testing
