/*
 * Checks downloads end to end: which files are skipped, how bodies are verified, retried and put
 * in place, and how many transfers run at once. The Downloads fixture joins a local server, a
 * temporary folder, a client with short retry waits and a TaskProgress, and its tests pass lists
 * of items to download_files. They then compare the summary or error with three other witnesses:
 * the files on disk, the server's request log and the progress counters. Two plain tests call
 * file_is_current and may_start_transfer directly, without a server.
 */
#include "core/net/download.hpp"

#include <atomic>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/net/part_file.hpp"
#include "tests/support/hang_guard.hpp"
#include "tests/support/small_disk.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_server.hpp"

namespace corvanel {
namespace {

using namespace std::chrono_literals;
using testing::read_text;
using testing::SmallDisk;
using testing::TempDir;
using testing::TestServer;
using testing::write_text;

// The three digests are those of the bytes "abc", which several tests serve or write to disk.
const std::string abc_sha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";
const std::string abc_sha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string abc_sha512 =
    "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e"
    "2a9ac94fa54ca49f";

// Gives digests in capitals, to show that they are compared without regard to case. The cast to
// unsigned char is needed because toupper is undefined for negative values other than EOF.
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A byte of the large test file, from its offset alone, so neither side holds the file.
char pattern_byte(std::uint64_t offset) { return static_cast<char>((offset * 2654435761u) >> 13); }

// The bytes depend on the absolute offset and not on the block size, so the server can send 64 KiB
// blocks while the test hashes blocks of 1 MiB and both see the same file.
void fill_pattern(char* out, std::uint64_t offset, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) out[i] = pattern_byte(offset + i);
}

#if defined(__SANITIZE_ADDRESS__)
// Declared by hand, so no sanitizer header is needed. It has to keep C linkage to match the
// runtime's symbol.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

// The resident memory of this process, in KiB.
[[maybe_unused]] long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        // Drops the rest of the line, up to 4096 characters, so that the next word read is the key
        // of the following line.
        status.ignore(1 << 12, '\n');
    }
    // Zero means that the file could not be read or has no such line.
    return 0;
}

// The memory the process holds, in KiB. AddressSanitizer keeps freed blocks
// resident for a while to catch late uses, so under it the live heap is what
// tells a streamed body from one held whole.
long held_kib() {
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
#else
    return resident_kib();
#endif
}

// Looks at one folder without its subfolders. The folder must exist, as directory_iterator throws
// otherwise.
std::vector<fs::path> parts_in(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".part") out.push_back(entry.path());
    return out;
}

HttpClientPtr quick_retry_client() {
    HttpClientOptions options;
    // Waits grow by this step, so three failed tries cost 10 + 20 + 30 ms instead of slowing the
    // whole suite.
    options.download_retry_step = 10ms;
    return *build_http_client(options);
}

class Downloads : public ::testing::Test {
protected:
    // The path must begin with a slash: it is appended to "files" as text, so "/a" is fetched from
    // the server's /a and lands in files/a. Without a size or a hash the item expects nothing of
    // the file.
    DownloadItem item(const std::string& path, std::optional<std::uint64_t> size = {},
                      ExpectedHash hash = ExpectedHash::none()) {
        return DownloadItem{server.url(path), dir / ("files" + path), size, std::move(hash)};
    }

    // Members are destroyed in reverse order: the client goes before the server, and the folder
    // goes last.
    TempDir dir;
    TestServer server;
    HttpClientPtr client = quick_retry_client();
    // The counters add up over the calls within one test, since download_files adds to what it
    // finds here.
    TaskProgress progress;
};

TEST(FileIsCurrent, ChecksLengthBeforeDigest) {
    TempDir dir;
    write_text(dir / "a.bin", "abc");
    fs::create_directories(dir / "folder");
    struct Case {
        fs::path dest;
        std::optional<std::uint64_t> size;
        ExpectedHash hash;
        bool current;
    };
    for (const auto& c : {
             // The file holds 3 bytes, so an expected size of 4 makes it stale even with no hash.
             // A SHA-1 text given as SHA-256 has 40 digits where 64 are needed and can never
             // match.
             Case{dir / "a.bin", 3, ExpectedHash::sha1(abc_sha1), true},
             Case{dir / "a.bin", 3, ExpectedHash::sha1(upper(abc_sha1)), true},
             Case{dir / "a.bin", 3, ExpectedHash::none(), true},
             Case{dir / "a.bin", 4, ExpectedHash::none(), false},
             Case{dir / "a.bin", {}, ExpectedHash::sha256(abc_sha1), false},
             Case{dir / "missing", {}, ExpectedHash::none(), false},
             // Anything at the path counts when nothing is expected of it.
             Case{dir / "folder", {}, ExpectedHash::none(), true},
             Case{dir / "folder", {}, ExpectedHash::sha1(abc_sha1), false},
         }) {
        SCOPED_TRACE(c.dest.string());
        EXPECT_EQ(file_is_current(DownloadItem{"", c.dest, c.size, c.hash}), c.current);
    }
}

TEST_F(Downloads, SkipsCurrentFilesAndCountsTheRest) {
    server.serve("/a", "abc");
    server.serve("/b", "bbbb");
    server.serve("/c", "cc");
    std::atomic<std::uint64_t> total_at_first_request{0};
    // Takes the place of the plain reply served for /b above, to look at the total at the moment a
    // request arrives.
    server.get("/b", [&](const httplib::Request&, httplib::Response& response) {
        total_at_first_request = progress.total.load();
        response.set_content("bbbb", "application/octet-stream");
    });
    write_text(dir / "files/a", "abc");
    // The list of three must be added to the 5 already there: 5 + 3 = 8 for both total and done.
    // The total has to be 8 before the first request goes out, or the progress shown would jump
    // during the work.
    progress.total = 5;  // an earlier list of the same task
    progress.done = 5;
    auto summary = block_on(download_files(
        *client, {item("/a", 3, ExpectedHash::sha1(abc_sha1)), item("/b", 4), item("/c")}, progress, 16));
    ASSERT_TRUE(summary) << summary.error().text();
    EXPECT_EQ(summary->downloaded, 2u);
    EXPECT_EQ(summary->skipped, 1u);
    // 4 bytes of /b and 2 of /c. The skipped file counts as done but adds no bytes.
    EXPECT_EQ(summary->bytes, 6u);
    EXPECT_EQ(total_at_first_request, 8u);
    EXPECT_EQ(progress.total, 8u);
    EXPECT_EQ(progress.done, 8u);
    EXPECT_EQ(progress.bytes, 6u);
    EXPECT_EQ(server.hits("/a"), 0);
    EXPECT_EQ(read_text(dir / "files/b"), "bbbb");
    EXPECT_EQ(read_text(dir / "files/c"), "cc");
}

TEST_F(Downloads, AnEmptyListAsksNothing) {
    auto summary = block_on(download_files(*client, {}, progress, 48));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->downloaded + summary->skipped + summary->bytes, 0u);
    EXPECT_EQ(progress.total, 0u);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Downloads, AFileThatKeepsFailingIsTriedThreeTimesWhileTheOthersLand) {
    server.serve("/ok1", "one");
    server.serve("/ok2", "two");
    auto start = std::chrono::steady_clock::now();
    // Two places for three items: the failing one holds a place through its retries while the
    // other two pass through the second.
    auto result = block_on(download_files(*client, {item("/ok1"), item("/gone"), item("/ok2")}, progress, 2));
    auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "download failed: " + server.url("/gone") + ": HTTP status 404 Not Found");
    EXPECT_EQ(server.hits("/gone"), 3);
    // With steps of 10 ms this is 10 + 20 + 30 ms. Three tries have two gaps between them, so one
    // of the waits lies outside those gaps.
    EXPECT_GE(elapsed, 60ms) << "waits of 1, 2 and 3 steps";
    EXPECT_EQ(read_text(dir / "files/ok1"), "one");
    EXPECT_EQ(read_text(dir / "files/ok2"), "two");
    EXPECT_FALSE(fs::exists(dir / "files/gone"));
    // A file given up for good counts as done too, so the count still reaches the total. The 6
    // bytes are "one" and "two".
    EXPECT_EQ(progress.done, 3u);
    EXPECT_EQ(progress.bytes, 6u);
}

TEST_F(Downloads, BodiesAreCheckedBeforeTheyAreWritten) {
    server.serve("/short", "0123456789");
    server.serve("/abc", "abc");
    // The earlier content has to survive each failed attempt, so a body may replace it only after
    // passing its checks. Of the rows below, the last one alone may do so.
    write_text(dir / "files/abc", "old");
    struct Case {
        DownloadItem item;
        std::string error;  // empty: succeeds
    };
    for (const auto& c : {
             // Two digits are cut from the front, leaving 38. A digest of the wrong length is a
             // mismatch, not a reason to go without the check.
             Case{item("/short", 12), "size mismatch: got 10 bytes, expected 12"},
             Case{item("/abc", 3, ExpectedHash::sha1(abc_sha1.substr(2))), "hash mismatch"},
             Case{item("/abc", {}, ExpectedHash::sha256(abc_sha1)), "hash mismatch"},
             Case{item("/abc", 3, ExpectedHash::sha512(upper(abc_sha512))), ""},
         }) {
        SCOPED_TRACE(c.item.url);
        auto result = block_on(download_files(*client, {c.item}, progress, 1));
        if (c.error.empty()) {
            ASSERT_TRUE(result) << result.error().text();
            EXPECT_EQ(result->downloaded, 1u);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().text(), "download failed: " + c.item.url + ": " + c.error);
            if (c.item.url.ends_with("/abc")) {
                EXPECT_EQ(read_text(dir / "files/abc"), "old");
            }
        }
    }
    // A wrong length is retried like a failed request: one row, three requests.
    EXPECT_EQ(server.hits("/short"), 3);
    EXPECT_EQ(read_text(dir / "files/abc"), "abc");
    EXPECT_FALSE(fs::exists(dir / "files/short"));
}

// The body runs on past the declared size and would never end (a client that
// reads it all gets 64 MiB, so the test still ends).
TEST_F(Downloads, ABodyPastItsSizeStopsAtOnce) {
    server.get("/endless", [](const httplib::Request&, httplib::Response& response) {
        auto sent = std::make_shared<std::uint64_t>(0);
        // A chunked reply announces no length, so the client has to notice the excess by counting.
        // The provider runs after this handler has returned, which is why the counter lives in a
        // shared_ptr and is not a local variable.
        response.set_chunked_content_provider("application/java-archive", [sent](std::size_t, httplib::DataSink& sink) {
            static const std::string chunk(16 * 1024, 'x');
            // Returning false ends the transfer, either at the 64 MiB cap or when the client has
            // closed the connection.
            if (*sent >= 64 * mebibyte || !sink.write(chunk.data(), chunk.size())) return false;
            *sent += chunk.size();
            return true;
        });
    });
    auto result = block_on(download_files(*client, {item("/endless", 1000)}, progress, 1));
    ASSERT_FALSE(result);
    const std::string text = result.error().text();
    const std::string prefix = "download failed: " + server.url("/endless") + ": size mismatch: got ";
    ASSERT_TRUE(text.starts_with(prefix) && text.ends_with(" bytes, expected 1000")) << text;
    // stoull stops at the first character that is no digit, so the words after the number do not
    // matter.
    std::uint64_t got = std::stoull(text.substr(prefix.size()));
    // The exact count depends on how the bytes arrive in blocks, so it is only bounded: over the
    // 1000 allowed, and far below what the server would send.
    EXPECT_GT(got, 1000u);
    EXPECT_LT(got, mebibyte) << "the transfer went on past the size";
    EXPECT_EQ(server.hits("/endless"), 3);
    EXPECT_FALSE(fs::exists(dir / "files/endless"));
}

TEST_F(Downloads, TheFirstFailureToEndIsReported) {
    // "/slow-gone" answers only once "/gone" has failed for good.
    server.get("/slow-gone", [this](const httplib::Request&, httplib::Response& response) {
        // Done reaches 1 when /gone has used up its tries. From then on the condition stays true,
        // so the retries of /slow-gone are answered without a wait.
        testing::wait_until([this] { return progress.done >= 1; }, 5ms);
        response.status = 404;
    });
    // The limit has to be 2: the first item waits for the second to end, so both must be in flight
    // together. The error reported follows the order of ending, not the order of the list.
    auto result = block_on(download_files(*client, {item("/slow-gone"), item("/gone")}, progress, 2));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "download failed: " + server.url("/gone") + ": HTTP status 404 Not Found");
}

TEST_F(Downloads, ARenameOntoAFolderFailsEveryAttemptAndLeavesNoTemporaryFile) {
    server.serve("/abc", "abc");
    fs::create_directories(dir / "files/abc");
    // The digest matters: a folder at the path counts as current when nothing is expected of it,
    // and the item would be skipped instead of fetched.
    auto result = block_on(download_files(*client, {item("/abc", 3, ExpectedHash::sha1(abc_sha1))}, progress, 1));
    ASSERT_FALSE(result);
    // Just the outer text is compared, as the cause below it comes from the failed rename.
    EXPECT_EQ(result.error().outermost(), "download failed: " + server.url("/abc"));
    EXPECT_EQ(server.hits("/abc"), 3);
    EXPECT_TRUE(parts_in(dir / "files").empty());
}

TEST_F(Downloads, AFullDriveSaysSoAndLeavesNoTemporaryFile) {
    SmallDisk disk(64 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here";
    server.serve("/big", std::string(512 * 1024, 'x'));
    // Built by hand, because item() would put the file into the fixture's folder and not on the 64
    // KiB disk. The body is eight times the size of that disk.
    DownloadItem big{server.url("/big"), disk / "big.bin", 512 * 1024, ExpectedHash::none()};
    auto result = block_on(download_files(*client, {big}, progress, 1));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), ErrorKind::disk_full) << result.error().text();
    // The system's own text for ENOSPC, kept as the innermost cause under the download error.
    EXPECT_EQ(result.error().root_cause(), "No space left on device");
    EXPECT_TRUE(parts_in(disk.path()).empty());
}

TEST_F(Downloads, KeepsAtMostTheLimitInFlightAndStartsInListOrder) {
    std::atomic<int> in_flight{0};
    std::atomic<int> most{0};
    std::atomic<int> limit_now{1};
    for (int i = 0; i < 12; ++i) {
        server.get("/f" + std::to_string(i), [&, i](const httplib::Request&, httplib::Response& response) {
            int now = ++in_flight;
            // Raises most to now unless another handler got further. A failed exchange loads the
            // current value into seen, so the loop ends once now is no longer the larger.
            for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            // Held until the limit was reached once, so the transfers overlap
            // however slowly the engine starts them.
            testing::wait_until([&] { return most >= limit_now; }, 1ms);
            // Counted down before the reply is set. The client starts the next transfer when this
            // one ends, so a later decrement could let two handlers overlap in the count and show
            // more than the limit.
            --in_flight;
            response.set_content("file " + std::to_string(i), "application/octet-stream");
        });
    }
    // A limit of 0 must behave as 1, otherwise nothing would ever start.
    for (std::size_t limit : {0u, 1u, 3u}) {
        SCOPED_TRACE(limit);
        most = 0;
        limit_now = static_cast<int>(std::max<std::size_t>(limit, 1));
        std::vector<DownloadItem> items;
        for (int i = 0; i < 12; ++i) {
            items.push_back(item("/f" + std::to_string(i)));
            // A folder of its own for each limit. These items expect no size or hash, so files
            // left by the previous round would count as current and be skipped.
            items.back().dest = dir / std::to_string(limit) / std::to_string(i);
        }
        // The server's log runs on over the rounds, so this round's requests begin at this index.
        auto before = server.requests().size();
        auto result = block_on(download_files(*client, items, progress, limit));
        ASSERT_TRUE(result) << result.error().text();
        EXPECT_EQ(result->downloaded, 12u);
        EXPECT_EQ(most.load(), static_cast<int>(std::max<std::size_t>(limit, 1)));
        // With one place the requests arrive in the order of their starts. With three they may
        // overtake one another on the way, so their order proves nothing.
        if (limit <= 1) {
            auto requests = server.requests();
            for (int i = 0; i < 12; ++i) EXPECT_EQ(requests[before + i].path, "/f" + std::to_string(i));
        }
    }
}

// The checks of files already on disk run ahead of the starts: wherever an item
// lies in a list longer than the limit, a current file is skipped and a stale
// one (missing, or of the right length with other bytes) is fetched, into
// folders made as needed.
TEST_F(Downloads, FilesOnDiskAreJudgedWhereverTheyLieInALongList) {
    enum class OnDisk { current_by_digest, current_by_length, same_length_other_bytes, missing };
    constexpr int count = 40;
    // 40 files over four states give ten of each. The first two states are skipped and the last
    // two fetched, hence count / 2 for both numbers below.
    auto state_of = [](int i) { return static_cast<OnDisk>(i % 4); };
    // Adding 100 keeps the numbers at three digits, so the bodies are all 8 characters long, from
    // "file 100" to "file 139".
    auto body_of = [](int i) { return "file " + std::to_string(i + 100); };
    // Only the digest tells these from the file: they have its length.
    auto other_bytes_of = [&](int i) { return std::string(body_of(i).size(), '?'); };
    for (int i = 0; i < count; ++i) server.serve("/l" + std::to_string(i), body_of(i));
    // Limits of 1 and 3 leave most of the list waiting, while 48 is more than the whole list of
    // 40.
    for (std::size_t limit : {1u, 3u, 48u}) {
        SCOPED_TRACE(limit);
        std::vector<DownloadItem> items;
        for (int i = 0; i < count; ++i) {
            std::string body = body_of(i);
            OnDisk state = state_of(i);
            // A missing file's folder is missing too.
            std::string folder = state == OnDisk::missing ? "new" + std::to_string(i) : "old";
            fs::path dest = dir / ("limit" + std::to_string(limit)) / folder / std::to_string(i);
            if (state == OnDisk::current_by_digest) write_text(dest, body);
            if (state == OnDisk::current_by_length || state == OnDisk::same_length_other_bytes)
                write_text(dest, other_bytes_of(i));
            // A file of this state holds other bytes than the server's. It passes because no
            // digest is given and the length fits, and it must be left as it is.
            auto hash = state == OnDisk::current_by_length ? ExpectedHash::none()
                                                           : ExpectedHash::sha1(digest_hex(HashKind::sha1, body));
            items.push_back(DownloadItem{server.url("/l" + std::to_string(i)), dest, body.size(), hash});
        }
        auto hits_before = server.requests().size();
        auto summary = block_on(download_files(*client, items, progress, limit));
        ASSERT_TRUE(summary) << summary.error().text();
        EXPECT_EQ(summary->skipped, static_cast<std::uint64_t>(count / 2));
        EXPECT_EQ(summary->downloaded, static_cast<std::uint64_t>(count / 2));
        EXPECT_EQ(server.requests().size() - hits_before, static_cast<std::size_t>(count / 2));
        for (int i = 0; i < count; ++i) {
            // The other bytes still being there proves the skip. The remaining three states end
            // with the server's body.
            bool kept = state_of(i) == OnDisk::current_by_length;
            EXPECT_EQ(read_text(items[i].dest), kept ? other_bytes_of(i) : body_of(i)) << i;
        }
    }
}

// A body of one piece goes to the disk whole at its end, a longer one piece by
// piece: both sides of the line land whole and checked, and a short one fails.
TEST_F(Downloads, BodiesAroundOnePieceLandWholeAndChecked) {
    // Taken from PartFile, so the lengths below stay on both sides of the line if the piece size
    // changes.
    constexpr std::uint64_t piece = PartFile::piece_size;
    struct Case {
        std::uint64_t length;
        bool size_given;
    };
    std::vector<DownloadItem> items;
    std::vector<std::string> bodies;
    // One byte under, exactly on and one byte over a piece, then two full pieces. The last three
    // rows give no size, so the end of the body alone tells its length.
    for (const auto& c : {Case{piece - 1, true}, Case{piece, true}, Case{piece + 1, true}, Case{2 * piece, true},
                          Case{piece, false}, Case{piece + 1, false}, Case{3 * piece + 7, false}}) {
        std::string path = "/b" + std::to_string(items.size());
        std::string body(c.length, '\0');
        // The index as the starting offset makes the bodies differ. Rows 1 and 4 have the same
        // length and would otherwise be equal, hiding a mix-up between files.
        fill_pattern(body.data(), items.size(), body.size());
        server.serve(path, body);
        items.push_back(item(path, c.size_given ? std::optional(c.length) : std::nullopt,
                             ExpectedHash::sha1(digest_hex(HashKind::sha1, body))));
        bodies.push_back(std::move(body));
    }
    auto result = block_on(download_files(*client, items, progress, 3));
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(result->downloaded, items.size());
    for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(read_text(items[i].dest), bodies[i]) << i;
    EXPECT_TRUE(parts_in(dir / "files").empty());

    // Exactly one piece arrives where one byte more is expected, so the shortage shows only when
    // the body ends.
    server.serve("/piece-short", std::string(piece, 'x'));
    auto failed = block_on(download_files(*client, {item("/piece-short", piece + 1)}, progress, 1));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "download failed: " + server.url("/piece-short") + ": size mismatch: got " +
                                         std::to_string(piece) + " bytes, expected " + std::to_string(piece + 1));
    EXPECT_FALSE(fs::exists(dir / "files/piece-short"));
}

// Starts stop while the received bytes wait for the disk, whatever the places
// free, and the limit holds when the disk keeps up.
TEST(MayStartTransfer, FallsWhileTheDiskIsBehind) {
    constexpr std::uint64_t piece = PartFile::piece_size;
    // The received bytes waiting for the disk stop new starts at 24 pieces when the limit is 48,
    // and at one piece when it is 1. At that line even an idle list starts nothing, as the row
    // with 0 in flight shows.
    struct Case {
        std::size_t in_flight, limit;
        std::uint64_t waiting;
        bool starts;
    };
    for (const auto& c : {
             Case{0, 48, 0, true},
             Case{47, 48, 0, true},
             Case{48, 48, 0, false},
             Case{10, 48, 24 * piece - 1, true},
             Case{10, 48, 24 * piece, false},
             Case{0, 48, 24 * piece, false},
             Case{0, 1, 0, true},
             Case{1, 1, 0, false},
             Case{0, 1, piece - 1, true},  // a single file may still follow one body waiting
             Case{0, 1, piece, false},
         }) {
        SCOPED_TRACE(std::to_string(c.in_flight) + " of " + std::to_string(c.limit) + ", " + std::to_string(c.waiting) +
                     " waiting");
        EXPECT_EQ(may_start_transfer(c.in_flight, c.limit, c.waiting), c.starts);
    }
}

TEST_F(Downloads, ALargeFileIsStreamedToDiskInBoundedMemory) {
    constexpr std::uint64_t size = 200ull << 20;
    server.get("/large.bin", [](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(size, "application/octet-stream",
                                      [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                          // Makes at most 64 KiB for a call. httplib calls again
                                          // with the next offset until the size is reached, so the
                                          // server, which shares this process, adds little to the
                                          // memory measured.
                                          char block[64 * 1024];
                                          std::size_t count = std::min(length, sizeof block);
                                          fill_pattern(block, offset, count);
                                          return sink.write(block, count);
                                      });
    });
    Digest expected(HashKind::sha256);
    std::vector<char> block(1 << 20);
    // The size is a whole number of 1 MiB blocks, 200 of them, so the last block ends exactly at
    // the end of the file.
    for (std::uint64_t offset = 0; offset < size; offset += block.size()) {
        fill_pattern(block.data(), offset, block.size());
        expected.update(std::string_view(block.data(), block.size()));
    }

    // Measured after the hashing above, so the 1 MiB block is already part of the baseline.
    long before = held_kib();
    std::atomic<long> peak{before};
    std::atomic<bool> sampling{true};
    std::thread sampler([&] {
        while (sampling) {
            // Only this thread writes peak, so loading and storing in two steps loses no value.
            peak = std::max(peak.load(), held_kib());
            std::this_thread::sleep_for(2ms);
        }
    });
    auto result = block_on(
        download_files(*client, {item("/large.bin", size, ExpectedHash::sha256(expected.finish_hex()))}, progress, 1));
    // The sampler is stopped and joined before the first ASSERT. A failed ASSERT returns from the
    // test, and destroying a thread that can still be joined ends the process.
    sampling = false;
    sampler.join();

    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(result->bytes, size);
    EXPECT_EQ(fs::file_size(dir / "files/large.bin"), size);
    EXPECT_TRUE(parts_in(dir / "files").empty());
    // Loosely: a body held whole would add 200 MiB.
    EXPECT_LT(peak - before, 64 * 1024) << "resident memory grew by " << (peak - before) / 1024 << " MiB";
}

TEST_F(Downloads, ASingleFileCountsIntoNoTask) {
    server.serve("/one", "abc");
    auto result = block_on(download_file(*client, {item("/one", 3, ExpectedHash::sha256(abc_sha256))}));
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(result->bytes, 3u);
    // download_file is given no TaskProgress, so the fixture's counters stay at zero.
    EXPECT_EQ(progress.total, 0u);
}

}  // namespace
}  // namespace corvanel
