/*
 * Drives the minisign command through the shell to make key pairs and sign data, then reads back
 * the files it wrote and returns their text base64-encoded. A failed command is recorded as a test
 * failure and the code carries on.
 */
#include "tests/support/minisign_keys.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "core/support/files.hpp"
#include "core/support/minisign.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel::testing {
namespace {

// Keeps a path with spaces as one shell word; the path itself must hold no single quote.
std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

void run(const std::string& command) {
    int status = std::system((command + " >/dev/null 2>&1").c_str());
    if (status != 0) ADD_FAILURE() << "command failed (" << status << "): " << command;
}

}  // namespace

MinisignKeys make_minisign_keys(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    MinisignKeys keys{dir / "minisign.pub", dir / "minisign.key", ""};
    run("minisign -G -f -W -p " + quoted(keys.public_file) + " -s " + quoted(keys.secret_file));
    keys.public_key_base64 = encode_base64(read_text(keys.public_file));
    return keys;
}

std::string minisign_sign(const MinisignKeys& keys, std::string_view data, bool legacy) {
    // Gives each call a file of its own, signed-0.bin, then signed-1.bin, so later signatures in
    // this process do not overwrite earlier ones.
    static std::atomic<int> counter{0};
    auto file = keys.secret_file.parent_path() / ("signed-" + std::to_string(counter++) + ".bin");
    write_text(file, std::string(data));
    run(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s " + quoted(keys.secret_file) + " -m " + quoted(file) +
        " -t 'corvanel test package'");
    auto signature = read_text(file.string() + ".minisig");
    return encode_base64(signature);
}

}  // namespace corvanel::testing
