/*
 * Builds ZIP archives through libzip, either in a temporary file renamed over the target or in a
 * memory buffer. Adding an entry only registers a source; the contents are read and compressed
 * when `finish` or `finish_bytes` closes the archive, so a file that cannot be read shows up
 * there. The heap-held State keeps all that libzip points to until then: the added strings, the
 * first read failure and the buffer. A writer dropped before it finishes discards the archive and
 * removes its temporary file, leaving the target untouched.
 */
#include "core/archive/zip_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <system_error>
#include <utility>

#include <zip.h>

#include "core/support/owned_fd.hpp"

namespace corvanel {

namespace {

// 1980-01-01 00:00:00 in the DOS fields: the earliest date an entry can hold.
constexpr zip_uint16_t dos_date_1980 = 0x0021;
constexpr zip_uint16_t dos_time_midnight = 0;
constexpr zip_uint32_t deflate_level = 6;

// An archive of no entries is just its end record; libzip writes no archive at
// all for no entries.
constexpr char empty_archive[22] = {'P', 'K', 5, 6};

// The first source that could not be read, kept for the finish's message:
// libzip only reports that some read failed.
struct ReadFailure {
    bool set = false;
    fs::path path;
    std::error_code code;
};

// Streams one file into its entry when libzip asks for it. The size is the
// one seen when the file was added: a file that grew since is stored as it
// stood, which keeps the entry under the 4 GiB the archive promises.
struct FileSource {
    fs::path path;
    std::uint64_t size = 0;
    // Bytes handed out since the last open; never more than `size`.
    std::uint64_t done = 0;
    OwnedFd fd;
    ReadFailure* failure = nullptr;
    zip_error_t error{};

    // Records the failure twice: with its path for `finish`, where the first one wins, and in
    // `error`, which libzip fetches with ZIP_SOURCE_ERROR after seeing the -1.
    zip_int64_t fail_with(int err) {
        if (!failure->set) *failure = ReadFailure{true, path, std::error_code(err, std::generic_category())};
        zip_error_set(&error, ZIP_ER_READ, err);
        return -1;
    }
};

zip_int64_t file_source(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* source = static_cast<FileSource*>(userdata);
    switch (command) {
        case ZIP_SOURCE_OPEN: {
            // Each open starts again from the beginning, whatever an earlier pass has read.
            source->done = 0;
            source->fd = OwnedFd(::open(source->path.c_str(), O_RDONLY | O_CLOEXEC));
            if (!source->fd) return source->fail_with(errno);
            struct stat info {};
            if (::fstat(source->fd.get(), &info) != 0) return source->fail_with(errno);
            // A file replaced by a folder opens fine and fails only on read.
            if (!S_ISREG(info.st_mode)) return source->fail_with(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
            return 0;
        }
        case ZIP_SOURCE_READ: {
            std::uint64_t left = source->size - source->done;
            // Caps the request at what is left of the recorded size. For 10000 bytes asked for in
            // blocks of 8192, the calls return 8192, 1808 and then 0, which is the end, even if
            // the file has grown.
            std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, length));
            std::size_t got = 0;
            while (got < want) {
                ssize_t n = ::read(source->fd.get(), static_cast<char*>(data) + got, want - got);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return source->fail_with(errno);
                // The file ended before its recorded size; what was read so far is returned.
                if (n == 0) break;
                got += static_cast<std::size_t>(n);
            }
            source->done += got;
            return static_cast<zip_int64_t>(got);
        }
        case ZIP_SOURCE_CLOSE:
            source->fd = OwnedFd();
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* stat = static_cast<zip_stat_t*>(data);
            zip_stat_init(stat);
            stat->size = source->size;
            stat->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&source->error, data, length);
        case ZIP_SOURCE_FREE:
            zip_error_fini(&source->error);
            // The last command a source gets: libzip owns the FileSource once the source exists,
            // so it is deleted here and nowhere else.
            delete source;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            // Seeking is not offered, so libzip reads the file from front to back. The list ends
            // at the -1.
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

Error zip_failure(zip_error_t* error) { return Error(zip_error_strerror(error)); }

Error archive_failure(::zip* archive) { return Error(zip_strerror(archive)); }

// Adds the entry with the archive's options; takes the source either way.
Status add_entry(::zip* archive, const std::string& name, zip_source_t* source, const ZipEntryOptions& options) {
    // Without ZIP_FL_OVERWRITE a name already in the archive is an error. On success the archive
    // owns the source; on failure it is still ours to free, which also deletes a FileSource behind
    // it.
    zip_int64_t index =
        zip_file_add(archive, name.c_str(), source, options.utf8_name ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_GUESS);
    if (index < 0) {
        zip_source_free(source);
        return fail(archive_failure(archive));
    }
    auto at = zip_uint64_t(index);
    // The fixed date keeps the clock and the source file's own time out of the entry.
    bool set = zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, deflate_level) == 0 &&
               zip_file_set_dostime(archive, at, dos_time_midnight, dos_date_1980, 0) == 0;
    // The Unix mode goes into the upper 16 bits, with the plain-file type added: 0755 becomes
    // 0100755, stored as 0x81ED0000. Without a mode, libzip's default attributes stay.
    if (set && options.unix_mode)
        set = zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX,
                                               zip_uint32_t(S_IFREG | *options.unix_mode) << 16) == 0;
    if (!set) return fail(archive_failure(archive));
    return {};
}

// Reads the finished archive back out of its memory buffer.
Result<std::string> buffer_bytes(zip_source_t* buffer) {
    std::string bytes;
    if (zip_source_open(buffer) != 0) return fail(zip_failure(zip_source_error(buffer)));
    // The size is found by seeking to the end and asking for the position; then the buffer is
    // rewound and has to yield exactly that many bytes.
    bool ok = zip_source_seek(buffer, 0, SEEK_END) == 0;
    zip_int64_t size = ok ? zip_source_tell(buffer) : -1;
    ok = size >= 0 && zip_source_seek(buffer, 0, SEEK_SET) == 0;
    if (ok) {
        bytes.resize(std::size_t(size));
        ok = zip_source_read(buffer, bytes.data(), zip_uint64_t(size)) == size;
    }
    // Taken before the close, which could change the source's error; used only when a step failed.
    Error failure = zip_failure(zip_source_error(buffer));
    zip_source_close(buffer);
    if (!ok) return fail(failure);
    return bytes;
}

// Shared by all writers of the process, hence atomic; the process id in the name keeps other
// processes apart.
std::atomic<unsigned> temp_counter{0};

}  // namespace

struct ZipWriter::State {
    ::zip* archive = nullptr;
    // In memory: the buffer the archive is written to, kept past zip_close.
    zip_source_t* buffer = nullptr;
    // To a file: the target and the temporary file beside it.
    fs::path target;
    fs::path temp;
    ReadFailure failure;
    // Added bytes, which libzip reads in place at the close. A deque never moves its elements when
    // it grows at the end, so the pointers already handed out stay valid; a vector would move
    // them.
    std::deque<std::string> contents;

    // Can run at any stage and more than once, since each member is reset after its release.
    // Whatever a finish has completed or taken over must be cleared first, or it would be released
    // twice.
    void discard() {
        if (archive) zip_discard(archive);
        archive = nullptr;
        if (buffer) zip_source_free(buffer);
        buffer = nullptr;
        if (!temp.empty()) {
            std::error_code ignored;
            fs::remove(temp, ignored);
        }
        temp.clear();
    }
    ~State() { discard(); }
};

ZipWriter::ZipWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;
// Defined here because destroying the unique_ptr needs the complete State.
ZipWriter::~ZipWriter() = default;

Result<ZipWriter> ZipWriter::create(const fs::path& target) {
    auto created = [&target](Error error) { return fail(error.add_context("create " + target.string())); };
    // Catches an empty path and one ending in a slash, such as "out/".
    if (!target.has_filename()) return created(Error("no file name"));
    auto state = std::make_unique<State>();
    state->target = target;
    // Exclusive, with a fresh name each time: two exports to one path never
    // write into each other's file, and nothing that already exists is opened.
    std::string stem = "." + target.filename().string() + "." + std::to_string(::getpid()) + ".";
    for (;;) {
        // For "out/pack.zip" in process 4242 this gives "out/.pack.zip.4242.0.part", then 1, 2 and
        // so on while names are taken. Being in the target's folder lets the final rename stay on
        // one file system.
        fs::path temp = target.parent_path() / (stem + std::to_string(temp_counter++) + ".part");
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return created(errno_error(errno));
        ::close(fd);
        state->temp = temp;
        break;
    }
    int code = 0;
    // The reserved file is still empty; ZIP_TRUNCATE starts a new archive instead of reading it as
    // one. If this fails, State's destructor removes it.
    state->archive = zip_open(state->temp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!state->archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        Error failure = zip_failure(&error);
        zip_error_fini(&error);
        return created(failure);
    }
    return ZipWriter(std::move(state));
}

Result<ZipWriter> ZipWriter::create_in_memory() {
    auto state = std::make_unique<State>();
    zip_error_t error;
    zip_error_init(&error);
    state->buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!state->buffer) {
        Error failure = zip_failure(&error);
        zip_error_fini(&error);
        return fail(failure);
    }
    // Kept past zip_close, which would otherwise free the finished bytes.
    zip_source_keep(state->buffer);
    state->archive = zip_open_from_source(state->buffer, ZIP_TRUNCATE, &error);
    if (!state->archive) {
        Error failure = zip_failure(&error);
        zip_error_fini(&error);
        return fail(failure);
    }
    zip_error_fini(&error);
    return ZipWriter(std::move(state));
}

Status ZipWriter::add_bytes(const std::string& name, std::string bytes, const ZipEntryOptions& options) {
    // A moved-from writer has no state and gets the same answer as a finished one.
    if (!state_ || !state_->archive) return fail("the archive is already finished");
    const std::string& kept = state_->contents.emplace_back(std::move(bytes));
    zip_source_t* source = zip_source_buffer(state_->archive, kept.data(), kept.size(), 0);
    if (!source) return fail(archive_failure(state_->archive));
    return add_entry(state_->archive, name, source, options);
}

Status ZipWriter::add_file(const std::string& name, const fs::path& source, std::uint64_t size,
                           const ZipEntryOptions& options) {
    if (!state_ || !state_->archive) return fail("the archive is already finished");
    // The file is not opened yet. `failure` points into the State on the heap, so it stays valid
    // when the writer itself is moved.
    auto* file = new FileSource{source, size, 0, OwnedFd(), &state_->failure, {}};
    zip_error_init(&file->error);
    zip_source_t* zip_source = zip_source_function(state_->archive, file_source, file);
    // With no source made, libzip never took `file` over, so it is freed by hand.
    if (!zip_source) {
        zip_error_fini(&file->error);
        delete file;
        return fail(archive_failure(state_->archive));
    }
    return add_entry(state_->archive, name, zip_source, options);
}

Status ZipWriter::finish() {
    // A writer made in memory is turned away too; it ends with `finish_bytes`.
    if (!state_ || !state_->archive || state_->buffer) return fail("the archive is already finished");
    State& state = *state_;
    // Asked before the close, after which the archive handle is gone.
    bool empty = zip_get_num_entries(state.archive, 0) == 0;
    if (zip_close(state.archive) != 0) {
        // A failed close leaves the archive open, so the message is taken from it before `discard`
        // releases it. A recorded read failure goes first because it names the file.
        Error failure = state.failure.set ? io_error("read", state.failure.path, state.failure.code)
                                          : archive_failure(state.archive);
        state.discard();
        return fail(failure);
    }
    state.archive = nullptr;
    // Only now, as the close was still reading these strings.
    state.contents.clear();
    if (empty) {
        auto file = std::fopen(state.temp.c_str(), "wb");
        bool written = file && std::fwrite(empty_archive, 1, sizeof empty_archive, file) == sizeof empty_archive;
        // Buffered bytes may reach the file only at the close, so a failure there counts as a
        // failed write.
        if (file && std::fclose(file) != 0) written = false;
        if (!written) {
            Error failure = io_error("write", state.temp, std::error_code(errno, std::generic_category()));
            state.discard();
            return fail(failure);
        }
    }
    std::error_code ec;
    // The target changes only here, in one step, once the archive is complete; a failure leaves
    // the old file in place.
    fs::rename(state.temp, state.target, ec);
    if (ec) {
        state.discard();
        return fail(io_error("replace", state.target, ec));
    }
    state.temp.clear();
    return {};
}

Result<std::string> ZipWriter::finish_bytes() {
    if (!state_ || !state_->archive || !state_->buffer) return fail("the archive is already finished");
    State& state = *state_;
    if (zip_get_num_entries(state.archive, 0) <= 0) {
        state.discard();
        return std::string(empty_archive, sizeof empty_archive);
    }
    if (zip_close(state.archive) != 0) return fail(archive_failure(state.archive));
    state.archive = nullptr;
    state.contents.clear();
    // Taken out of the State so that `discard` cannot free it again. The close dropped the
    // archive's own reference, and the one kept at creation is freed after reading.
    zip_source_t* buffer = std::exchange(state.buffer, nullptr);
    auto bytes = buffer_bytes(buffer);
    zip_source_free(buffer);
    return bytes;
}

}  // namespace corvanel
