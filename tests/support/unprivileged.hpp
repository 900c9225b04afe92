// Permission faults as a player meets them, also when the tests run as root:
// the job runs in a child process that has given up root's right to read and
// write every file.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace corvanel::testing {

// Runs `job` in a forked child that runs as the unprivileged user "nobody"
// when the tests run as root, and returns the text the job returned. The
// child can reach only what the world may reach: open the folders it needs
// with open_to_everyone first. A child that cannot drop root or dies returns
// a text that says so, which no test expects.
std::string run_unprivileged(const std::function<std::string()>& job);

// Lets every user enter and read `dir` (and write it when `writable`).
void open_to_everyone(const std::filesystem::path& dir, bool writable = false);

}  // namespace corvanel::testing
