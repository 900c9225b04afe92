#include "app/update/install.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"
#include "tests/support/unprivileged.hpp"

namespace corvanel {
namespace {

using testing::read_text;
using testing::run_unprivileged;
using testing::TempDir;
using testing::write_text;
namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

TEST(ReplaceAppImage, SwapsTheWholeFileExecutableAndLeavesNothingBeside) {
    TempDir dir;
    auto target = dir / "Corvanel.AppImage";
    write_text(target, "old program");
    fs::permissions(target, fs::perms(0644));
    // A leftover of an interrupted update does not get in the way.
    write_text(dir / (".Corvanel.AppImage." + std::to_string(::getpid()) + ".part"), "stale");

    ASSERT_TRUE(replace_appimage(target, "new program"));
    EXPECT_EQ(read_text(target), "new program");
    EXPECT_EQ(mode_of(target), 0755u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(ReplaceAppImage, ReplacesTheFileALinkPointsTo) {
    TempDir dir;
    write_text(dir / "real.AppImage", "old");
    fs::create_symlink(dir / "real.AppImage", dir / "link.AppImage");
    ASSERT_TRUE(replace_appimage(dir / "link.AppImage", "new"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.AppImage"));
    EXPECT_EQ(read_text(dir / "real.AppImage"), "new");
}

TEST(ReplaceAppImage, AnUnwritableFolderKeepsTheOldFile) {
    TempDir dir;
    write_text(dir / "Corvanel.AppImage", "old");
    fs::permissions(dir.path(), fs::perms(0555));
    std::string replaced = run_unprivileged([&] {
        auto result = replace_appimage(dir / "Corvanel.AppImage", "new");
        return result ? std::string("<replaced>") : result.error().text();
    });
    EXPECT_NE(replaced.find("Permission denied"), std::string::npos) << replaced;
    EXPECT_EQ(read_text(dir / "Corvanel.AppImage"), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(ReplaceAppImage, AMissingFolderIsAnError) {
    TempDir dir;
    auto result = replace_appimage(dir / "missing" / "Corvanel.AppImage", "new");
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().text().find("write "), std::string::npos) << result.error().text();
}

TEST(PackageInstall, CommandLinesGoThroughPkexec) {
    fs::path package = "/tmp/corvanel-update-abc/corvanel.deb";
    EXPECT_EQ(package_install_command(InstallKind::deb, package),
              (std::vector<std::string>{"pkexec", "dpkg", "-i", package.string()}));
    EXPECT_EQ(
        package_install_command(InstallKind::rpm, "/tmp/x/corvanel.rpm"),
        (std::vector<std::string>{"pkexec", "rpm", "-U", "--oldpackage", "--replacepkgs", "/tmp/x/corvanel.rpm"}));
    EXPECT_TRUE(package_install_command(InstallKind::appimage, package).empty());
}

TEST(PackageInstall, RunsWithoutAShellAndReportsTheExitStatus) {
    TempDir dir;
    EXPECT_TRUE(run_install_command({"true"}));
    auto failed = run_install_command({"sh", "-c", "exit 3"});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "sh failed with exit status 3");
    // An argument with shell syntax stays one argument.
    auto odd = dir / "a; rm -rf b";
    EXPECT_TRUE(run_install_command({"touch", odd.string()}));
    EXPECT_TRUE(fs::exists(odd));
    EXPECT_FALSE(run_install_command({"/nonexistent/program"}));
}

TEST(InstallTarget, AppImageEnvironmentWins) {
    ::setenv("APPIMAGE", "/home/p/Corvanel.AppImage", 1);
    auto target = detect_install_target();
    ::unsetenv("APPIMAGE");
    EXPECT_EQ(target.kind, InstallKind::appimage);
    EXPECT_EQ(target.path, "/home/p/Corvanel.AppImage");
    // A test binary in a build folder is neither an AppImage nor a package.
    auto self = fs::read_symlink("/proc/self/exe").string();
    if (!self.starts_with("/usr/") && !self.starts_with("/opt/")) {
        EXPECT_EQ(detect_install_target().kind, InstallKind::none);
    }
    EXPECT_EQ(feed_platform_keys(InstallKind::deb), (std::vector<std::string>{"linux-x86_64-deb", "linux-x86_64"}));
}

TEST(InstallTarget, AnUnpackagedCopyRefusesToInstall) {
    auto result = install_package(InstallTarget{InstallKind::none, "/work/build/corvanel"}, "bytes");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(),
              "this copy of the launcher was not installed from an AppImage or a package, so it cannot update itself");
}

TEST(Restart, ReplacesTheProcessByThePlannedProgram) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        restart_program(RestartPlan{"/nonexistent/corvanel", {}});  // cannot start: returns
        restart_program(RestartPlan{"/bin/sh", {"-c", "exit 7"}});
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

}  // namespace
}  // namespace corvanel
