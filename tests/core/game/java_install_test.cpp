/*
 * Checks a Java install end to end: ask a release server for one major's latest build, download
 * the archive, unpack it and move it into the data folder's runtimes folder. The fixture owns a
 * temporary data folder, an HTTP client and a fake server, and its install helper blocks until the
 * coroutine has finished. A test first offers a release and then installs it, since the reply and
 * the archive must be in place when the request arrives. Results are judged from the returned path
 * and version, the files left on disk, and the server's hit counts, which tell a fresh download
 * from a reused one.
 */
#include "core/game/java_install.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <asio/use_future.hpp>
#include <atomic>
#include <cstdio>
#include <thread>

#include "core/net/download.hpp"
#include "tests/core/game/archive_fixtures.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_server.hpp"

namespace corvanel {
namespace {

using namespace std::chrono_literals;
using testing::fake_java_home;
using testing::make_tar_gz;
using testing::make_zip;
using testing::TempDir;
using testing::TestServer;

// The output of a command, standard error included.
std::string run_output(const std::string& command) {
    // Standard error is merged in because Java prints its version there. If the pipe cannot be
    // opened the result is empty, so a search for the version text fails in the caller.
    std::string out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return out;
    // Exactly the n bytes read are appended, so the buffer needs no terminator. The loop ends on a
    // read of zero bytes.
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// An Adoptium fake: the latest-release query of one major and its archive.
class AdoptiumFake {
public:
    // The checksum and size are computed from the bytes given, so they match even when those bytes
    // are no real archive. A test can thus get past the download and fail in the unpacking.
    void offer(std::uint32_t major, const std::string& release_name, const std::string& package_name,
               std::string archive) {
        std::string archive_path = "/files/" + package_name;
        Json asset = {{"binary",
                       {{"os", "linux"},
                        {"package",
                         {{"checksum", digest_hex(HashKind::sha256, archive)},
                          {"link", server.url(archive_path)},
                          {"name", package_name},
                          {"size", archive.size()}}}}},
                      {"release_name", release_name},
                      {"vendor", "eclipse"}};
        server.serve(api_path(major), Json::array({asset}).dump(), "application/json");
        // The handler keeps its own copy of the archive but reads the delay through this on each
        // request, so a test may set archive_delay after calling offer.
        server.get(archive_path, [this, archive](const httplib::Request&, httplib::Response& response) {
            std::this_thread::sleep_for(archive_delay);
            response.set_content(archive, "application/octet-stream");
        });
    }
    // The path carries the major and leaves out the query string; hits are counted under this same
    // path.
    static std::string api_path(std::uint32_t major) {
        return "/v3/assets/latest/" + std::to_string(major) + "/hotspot";
    }

    TestServer server;
    std::chrono::milliseconds archive_delay{0};
};

class JavaInstall : public ::testing::Test {
protected:
    // Runs the coroutine to its end on behalf of the test. Passing the fake's base URL is what
    // sends the release query to the local server.
    Result<JavaInfo> install(std::uint32_t major, JavaInstallOptions options = {}) {
        return block_on(install_java(*client, data.path(), major, adoptium.server.base_url(), std::move(options)));
    }
    fs::path runtimes() const { return data.path() / "runtimes"; }

    // Members are destroyed in reverse order: the client goes first, then the server it talks to,
    // then the folder.
    TempDir data;
    AdoptiumFake adoptium;
    HttpClientPtr client = *build_http_client();
};

const std::string release21 = "jdk-21.0.5+11";
const std::string package21 = "OpenJDK21U-jre_x64_linux_hotspot_21.0.5_11.tar.gz";

TEST_F(JavaInstall, InstallsTarGzAndZipArchivesOnceAndRunsTheProgram) {
    // The zip flag says how the test packs the archive, and the package name is what the installer
    // sees. The two disagree on purpose for ".ZIP": it holds a tar.gz, which installs because the
    // ending is matched by case.
    struct Case {
        std::uint32_t major;
        std::string release, package;
        bool zip;
    };
    const Case cases[] = {
        {21, release21, package21, false},
        {17, "jdk-17.0.13+11", "OpenJDK17U-jre_x64_linux_hotspot_17.0.13_11.zip", true},
        {8, "jdk8u432-b06", "OpenJDK8U-jre_x64_linux_hotspot_8u432b06.ZIP", false},  // only ".zip" is a ZIP
        {25, "jdk-25+36", "OpenJDK25U-jre_x64_linux_hotspot_25_36.bin", false},
    };
    // Each case has its own major and package name, so the hit counts below start from zero
    // although all cases share one server and one data folder.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.package);
        // The archive holds a single top folder, which stays below the target. For major 21 the
        // program ends up at runtimes/temurin-jdk-21.0.5+11/jdk-21.0.5+11-jre/bin/java.
        std::string top = c.release + "-jre";
        auto entries = fake_java_home(top, c.release);
        adoptium.offer(c.major, c.release, c.package, c.zip ? make_zip(entries) : make_tar_gz(entries));

        auto java = install(c.major);
        ASSERT_TRUE(java) << java.error().text();
        fs::path expected = runtimes() / ("temurin-" + c.release) / top / "bin" / "java";
        EXPECT_EQ(java->path, expected);
        EXPECT_EQ(java->version, c.release);
        // Starting the program by its path also shows that its executable permission survived the
        // unpacking, for both archive formats.
        EXPECT_NE(run_output(expected.string() + " -version").find("openjdk version \"" + c.release + "\""),
                  std::string::npos);
        EXPECT_FALSE(fs::exists(runtimes() / c.package));  // the archive goes once unpacked
        EXPECT_FALSE(fs::exists(runtimes() / (c.package + ".partial")));

        // Installed: the query is asked again, the archive is not fetched again.
        auto again = install(c.major);
        ASSERT_TRUE(again) << again.error().text();
        EXPECT_EQ(*again, *java);
        EXPECT_EQ(adoptium.server.hits(AdoptiumFake::api_path(c.major)), 2);
        EXPECT_EQ(adoptium.server.hits("/files/" + c.package), 1);
    }
    // The first request is the release query for major 21. The major is part of the path, so it
    // does not show up here, and the parameters are compared as exact text, order included.
    auto requests = adoptium.server.requests();
    EXPECT_EQ(requests.front().query, "architecture=x64&image_type=jre&os=linux&vendor=eclipse");
}

TEST_F(JavaInstall, ConcurrentInstallsShareOneDownload) {
    adoptium.offer(21, release21, package21, make_tar_gz(fake_java_home("jre", "21.0.5")));
    // The delay holds the first download open long enough for the second install to arrive while
    // it is running. Without it the second could simply find a finished runtime, and the sharing
    // would go untested.
    adoptium.archive_delay = 300ms;
    // Two threads let both coroutines run at the same time.
    asio::thread_pool pool(2);
    auto first =
        asio::co_spawn(pool, install_java(*client, data.path(), 21, adoptium.server.base_url()), asio::use_future);
    auto second =
        asio::co_spawn(pool, install_java(*client, data.path(), 21, adoptium.server.base_url()), asio::use_future);
    auto a = first.get();
    auto b = second.get();
    ASSERT_TRUE(a) << a.error().text();
    ASSERT_TRUE(b) << b.error().text();
    EXPECT_EQ(*a, *b);
    // Each install asks for the latest release itself; what they share is the archive, fetched
    // once.
    EXPECT_EQ(adoptium.server.hits(AdoptiumFake::api_path(21)), 2);
    EXPECT_EQ(adoptium.server.hits("/files/" + package21), 1);
}

TEST_F(JavaInstall, ADamagedRuntimeIsInstalledAgain) {
    adoptium.offer(21, release21, package21, make_tar_gz(fake_java_home("jre", "21.0.5")));
    ASSERT_TRUE(install(21));
    fs::path target = runtimes() / ("temurin-" + release21);
    // Without lib/modules the home has no class library and no longer counts as intact, although
    // bin/java is still there.
    fs::remove(target / "jre" / "lib" / "modules");
    // The stray file tells replacing the folder from unpacking over it: it would survive the
    // latter.
    testing::write_text(target / "stray", "left by the damaged runtime");

    auto java = install(21);
    ASSERT_TRUE(java) << java.error().text();
    EXPECT_TRUE(fs::exists(target / "jre" / "lib" / "modules"));
    EXPECT_FALSE(fs::exists(target / "stray"));
    // The first install deleted its archive after unpacking, so the repair has to download it a
    // second time.
    EXPECT_EQ(adoptium.server.hits("/files/" + package21), 2);
}

TEST_F(JavaInstall, AFailedUnpackKeepsTheArchiveForTheNextTry) {
    // The body matches its advertised checksum and size, so the error comes from reading the
    // archive format and not from the download.
    adoptium.offer(21, release21, package21, "this is no archive");
    auto failed = install(21);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "Unrecognized archive format");
    EXPECT_TRUE(fs::exists(runtimes() / package21));
    EXPECT_FALSE(fs::exists(runtimes() / ("temurin-" + release21)));

    auto again = install(21);
    ASSERT_FALSE(again);
    EXPECT_EQ(adoptium.server.hits("/files/" + package21), 1);  // reused, not fetched again
}

TEST_F(JavaInstall, RepliesThatCannotBeInstalledFailBeforeTheDisk) {
    struct Case {
        std::string body;
        std::string message;  // after the URL's context where there is one
    };
    // A package that passes the checks, so the cases using it fail on their release name alone.
    std::string package = R"("binary":{"package":{"checksum":"00","link":"http://x/a","name":"a.tar.gz","size":1}})";
    // Names become parts of paths below runtimes, so separators and ".." are refused in both the
    // release and the package name. The table is built inside the test because the last message
    // contains the server's address, known once it runs. Column 65 there is the brace that closes
    // the package object, the point where size is known to be absent.
    const Case cases[] = {
        {"[]", "no Temurin 8 JRE for linux x64"},
        {"[{" + package + R"(,"release_name":"../evil"}])", "bad Java release name: temurin-../evil"},
        {"[{" + package + R"(,"release_name":"a/b"}])", "bad Java release name: temurin-a/b"},
        {R"([{"binary":{"package":{"checksum":"00","link":"l","name":"..","size":1}},"release_name":"jdk-8"}])",
         "bad Java package name: .."},
        {R"([{"binary":{"package":{"checksum":"00","link":"l","name":"x/y.zip","size":1}},"release_name":"jdk-8"}])",
         "bad Java package name: x/y.zip"},
        {R"([{"binary":{"package":{"checksum":"00","link":"l","name":"y.zip"}},"release_name":"jdk-8"}])",
         "unexpected JSON from " + adoptium.server.base_url() +
             "/v3/assets/latest/8/hotspot?architecture=x64&"
             "image_type=jre&os=linux&vendor=eclipse: missing field `size` at line 1 column 65"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // Serving the same path again replaces the previous case's reply.
        adoptium.server.serve(AdoptiumFake::api_path(8), c.body, "application/json");
        auto java = install(8);
        ASSERT_FALSE(java);
        EXPECT_EQ(java.error().text(), c.message);
        // Even the runtimes folder must not exist, which shows that the reply is checked before
        // anything is created.
        EXPECT_FALSE(fs::exists(runtimes()));
    }
}

TEST_F(JavaInstall, TheMoveIntoPlaceIsRetriedThenFailsNamingTheTarget) {
    adoptium.offer(21, release21, package21, make_tar_gz(fake_java_home("jre", "21.0.5")));
    fs::path target = runtimes() / ("temurin-" + release21);

    // Atomic because the count is raised from inside the install and read by the test. The
    // callbacks hold it by reference, so the copies of the options handed to install share it.
    std::atomic<int> calls{0};
    JavaInstallOptions always_busy;
    // A short pause keeps the repeated attempts from slowing the test.
    always_busy.rename_pause = 1ms;
    always_busy.rename = [&](const fs::path&, const fs::path&) {
        ++calls;
        return std::make_error_code(std::errc::device_or_resource_busy);
    };
    auto failed = install(21, always_busy);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "moving Java into " + target.string() + ": Device or resource busy");
    EXPECT_EQ(calls, 20);
    // The runtime is unpacked in the ".partial" folder and renamed afterwards, so when every
    // attempt fails the complete tree stays there and the target never appears half filled.
    EXPECT_TRUE(fs::exists(runtimes() / (package21 + ".partial") / "jre" / "bin" / "java"));
    EXPECT_FALSE(fs::exists(target));

    // Busy twice, then through: the third attempt installs.
    calls = 0;
    JavaInstallOptions busy_twice;
    busy_twice.rename_pause = 1ms;
    busy_twice.rename = [&](const fs::path& from, const fs::path& to) {
        // Calls 1 and 2 report busy; call 3 does the real rename and returns its error code, which
        // is empty on success and ends the retries.
        if (++calls <= 2) return std::make_error_code(std::errc::device_or_resource_busy);
        std::error_code ec;
        fs::rename(from, to, ec);
        return ec;
    };
    auto java = install(21, busy_twice);
    ASSERT_TRUE(java) << java.error().text();
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(java->path, target / "jre" / "bin" / "java");
}

TEST_F(JavaInstall, ArchiveWithoutAJavaHomeIsMissingFiles) {
    // The archive itself is sound and has the program, but no jvm.cfg and no class library, so the
    // failure comes from the check made after unpacking.
    adoptium.offer(21, release21, package21, make_tar_gz({testing::file_entry("jre/bin/java", "#!/bin/sh\n", 0755)}));
    auto java = install(21);
    ASSERT_FALSE(java);
    EXPECT_EQ(java.error().text(), "the downloaded Java is missing files");
}

// The machine's own JDK, cut down to java.base with jlink and packed the way
// Temurin packs its builds, installed and run.
TEST_F(JavaInstall, InstallsAndRunsARealRuntime) {
    const fs::path jdk = "/usr/lib/jvm/java-17-openjdk-amd64";
    // A machine without this JDK fails the test instead of skipping it.
    ASSERT_TRUE(fs::exists(jdk / "bin" / "jlink")) << "scripts/setup.sh installs openjdk-17-jdk-headless";
    TempDir work;
    const std::string top = "jdk-17.0.15+6-jre";
    std::string jlink = (jdk / "bin" / "jlink").string() +
                        " --add-modules java.base --strip-debug --no-header-files --no-man-pages --output " +
                        (work / top).string();
    ASSERT_EQ(std::system((jlink + " >/dev/null 2>&1").c_str()), 0);
    fs::path archive = work / "temurin.tar.gz";
    // The -C option makes the entries start at the top folder, not at the path of the temporary
    // folder.
    ASSERT_EQ(std::system(("tar -czf " + archive.string() + " -C " + work.path().string() + " " + top).c_str()), 0);
    adoptium.offer(17, "jdk-17.0.15+6", "OpenJDK17U-jre_x64_linux_hotspot_17.0.15_6.tar.gz",
                   testing::read_text(archive));

    auto java = install(17);
    ASSERT_TRUE(java) << java.error().text();
    // The version is the runtime's own and lacks the "+6" of the release name, so the JDK that
    // jlink copies from has to be 17.0.15.
    EXPECT_EQ(java->version, "17.0.15");
    std::string output = run_output(java->path.string() + " -version");
    EXPECT_NE(output.find("version \"17.0.15"), std::string::npos) << output;
    // Looking the runtime up by major must give the same path and version as the install did.
    EXPECT_EQ(find_runtime_for_major(data.path(), 17), *java);
}

}  // namespace
}  // namespace corvanel
