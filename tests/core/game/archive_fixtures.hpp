// Archives made by the tests: tar.gz (libarchive) and ZIP (libzip) from a list
// of entries, hostile ones included, and a small fake Java home.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace corvanel::testing {

struct ArchiveEntry {
    enum class Kind { file, directory, symlink, hardlink };
    Kind kind = Kind::file;
    std::string name;
    std::string data;  // a file's content, or a link's target
    unsigned mode = 0644;
};

ArchiveEntry file_entry(std::string name, std::string data, unsigned mode = 0644);
ArchiveEntry dir_entry(std::string name, unsigned mode = 0755);
ArchiveEntry symlink_entry(std::string name, std::string target);
ArchiveEntry hardlink_entry(std::string name, std::string existing);

std::string make_tar_gz(const std::vector<ArchiveEntry>& entries);
std::string make_zip(const std::vector<ArchiveEntry>& entries);

// <top>/bin/java (a script that prints a version line), lib/jvm.cfg,
// lib/modules and release with JAVA_VERSION.
std::vector<ArchiveEntry> fake_java_home(const std::string& top, const std::string& version);

}  // namespace corvanel::testing
