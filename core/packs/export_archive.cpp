#include "core/packs/export_archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <zip.h>

#include "core/packs/login_data.hpp"
#include "core/support/text.hpp"

namespace corvanel {

namespace {

// 1980-01-01 00:00:00 in the DOS fields: the earliest date an entry can hold.
constexpr zip_uint16_t dos_date_1980 = 0x0021;
constexpr zip_uint16_t dos_time_midnight = 0;
constexpr zip_uint32_t unix_regular_0644 = (S_IFREG | 0644u) << 16;
constexpr int deflate_level = 6;

// An archive of no entries: libzip removes the file instead of writing one.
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
    std::uint64_t done = 0;
    int fd = -1;
    ReadFailure* failure = nullptr;
    zip_error_t error{};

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
            source->done = 0;
            source->fd = ::open(source->path.c_str(), O_RDONLY | O_CLOEXEC);
            if (source->fd < 0) return source->fail_with(errno);
            struct stat info {};
            if (::fstat(source->fd, &info) != 0) return source->fail_with(errno);
            // A file replaced by a folder opens fine and fails only on read.
            if (!S_ISREG(info.st_mode)) return source->fail_with(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
            return 0;
        }
        case ZIP_SOURCE_READ: {
            std::uint64_t left = source->size - source->done;
            std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, length));
            std::size_t got = 0;
            while (got < want) {
                ssize_t n = ::read(source->fd, static_cast<char*>(data) + got, want - got);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return source->fail_with(errno);
                if (n == 0) break;
                got += static_cast<std::size_t>(n);
            }
            source->done += got;
            return static_cast<zip_int64_t>(got);
        }
        case ZIP_SOURCE_CLOSE:
            if (source->fd >= 0) ::close(source->fd);
            source->fd = -1;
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
            if (source->fd >= 0) ::close(source->fd);
            zip_error_fini(&source->error);
            delete source;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

Error archive_error(::zip* archive) { return Error(zip_error_strerror(zip_get_error(archive))); }

// Starts the entry with the export's options; takes the source either way.
Status add_entry(::zip* archive, const std::string& name, zip_source_t* source) {
    zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        return fail(archive_error(archive));
    }
    auto at = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, deflate_level) != 0 ||
        zip_file_set_dostime(archive, at, dos_time_midnight, dos_date_1980, 0) != 0 ||
        zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, unix_regular_0644) != 0) {
        return fail(archive_error(archive));
    }
    return {};
}

std::atomic<unsigned> temp_counter{0};

}  // namespace

struct ZipWriter::State {
    fs::path target;
    fs::path temp;
    ReadFailure failure;
    ::zip* archive = nullptr;

    void discard() {
        if (archive) zip_discard(archive);
        archive = nullptr;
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
ZipWriter::~ZipWriter() = default;

::zip* ZipWriter::get() const { return state_->archive; }
const fs::path& ZipWriter::temp_path() const { return state_->temp; }

Result<ZipWriter> ZipWriter::create(const fs::path& target) {
    auto created = [&target](Error error) { return fail(error.add_context("create " + target.string())); };
    if (!target.has_filename()) return created(Error("no file name"));
    auto state = std::make_unique<State>();
    state->target = target;
    // Exclusive, with a fresh name each time: two exports to one path never
    // write into each other's file, and nothing that already exists is opened.
    std::string stem = "." + target.filename().string() + "." + std::to_string(::getpid()) + ".";
    for (;;) {
        fs::path temp = target.parent_path() / (stem + std::to_string(temp_counter++) + ".part");
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return created(errno_error(errno));
        ::close(fd);
        state->temp = temp;
        break;
    }
    int code = 0;
    state->archive = zip_open(state->temp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!state->archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        Error failure(zip_error_strerror(&error));
        zip_error_fini(&error);
        return created(failure);
    }
    return ZipWriter(std::move(state));
}

Status ZipWriter::finish() {
    State& state = *state_;
    auto discard = [&state] { state.discard(); };
    bool empty = zip_get_num_entries(state.archive, 0) == 0;
    if (zip_close(state.archive) != 0) {
        Error failure =
            state.failure.set ? io_error("read", state.failure.path, state.failure.code) : archive_error(state.archive);
        discard();
        return fail(failure);
    }
    state.archive = nullptr;
    if (empty) {
        auto file = std::fopen(state.temp.c_str(), "wb");
        bool written = file && std::fwrite(empty_archive, 1, sizeof empty_archive, file) == sizeof empty_archive;
        if (file && std::fclose(file) != 0) written = false;
        if (!written) {
            Error failure = io_error("write", state.temp, std::error_code(errno, std::generic_category()));
            discard();
            return fail(failure);
        }
    }
    std::error_code ec;
    fs::rename(state.temp, state.target, ec);
    if (ec) {
        discard();
        return fail(io_error("replace", state.target, ec));
    }
    state.temp.clear();
    return {};
}

std::optional<std::string> export_entry_name(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    std::string_view rest = out;
    for (;;) {
        auto slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        if (part.empty() || part == "." || part == "..") return std::nullopt;
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return out;
}

Status zip_add_file(ZipWriter& writer, const fs::path& source, std::string_view entry_name, ExportResult& result) {
    auto name = export_entry_name(entry_name);
    if (!name) return {};
    std::error_code ec;
    auto status = fs::status(source, ec);
    if (ec) return fail(io_error("read", source, ec));
    if (!fs::is_regular_file(status)) {
        auto why = fs::is_directory(status) ? std::errc::is_a_directory : std::errc::invalid_argument;
        return fail(io_error("read", source, std::make_error_code(why)));
    }
    std::uint64_t size = fs::file_size(source, ec);
    if (ec) return fail(io_error("read", source, ec));
    // libzip would switch to the 64-bit extension on its own, which not every
    // launcher reads.
    if (size >= zip_entry_size_limit) {
        return fail(Error("the file is 4 GiB or larger, more than a pack archive can hold")
                        .add_context("read " + source.string()));
    }
    auto* state = new FileSource{source, size, 0, -1, &writer.state().failure, {}};
    zip_error_init(&state->error);
    zip_source_t* zip_source = zip_source_function(writer.get(), file_source, state);
    if (!zip_source) {
        zip_error_fini(&state->error);
        delete state;
        return fail(archive_error(writer.get()));
    }
    TRY(add_entry(writer.get(), *name, zip_source));
    ++result.bundled;
    return {};
}

Status zip_add_tree(ZipWriter& writer, const fs::path& folder, const std::string& prefix, bool skip_login_data,
                    ExportResult& result) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return {};
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& entry = *it;
        std::string name = to_valid_utf8(entry.path().filename().string());
        if (skip_login_data && is_login_data(name)) continue;
        std::string entry_name = prefix + "/" + name;
        std::error_code status_error;
        auto status = entry.symlink_status(status_error);
        if (status_error) return fail(io_error("read", entry.path(), status_error));
        if (fs::is_directory(status)) {
            TRY(zip_add_tree(writer, entry.path(), entry_name, skip_login_data, result));
        } else if (fs::is_regular_file(status)) {
            TRY(zip_add_file(writer, entry.path(), entry_name, result));
        }
    }
    return {};
}

std::vector<FolderFile> list_folder_files(const fs::path& folder) {
    std::vector<FolderFile> files;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return files;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code status_error;
        auto status = it->symlink_status(status_error);
        if (status_error || !fs::is_regular_file(status)) continue;
        files.push_back({it->path(), to_valid_utf8(it->path().filename().string())});
    }
    return files;
}

Status zip_add_bytes(ZipWriter& writer, std::string_view entry_name, std::string bytes) {
    auto name = export_entry_name(entry_name);
    if (!name) return fail("bad entry name " + std::string(entry_name));
    // libzip frees the copy with the archive.
    void* copy = std::malloc(bytes.size() ? bytes.size() : 1);
    if (!copy) return fail("out of memory");
    std::memcpy(copy, bytes.data(), bytes.size());
    zip_source_t* source = zip_source_buffer(writer.get(), copy, bytes.size(), 1);
    if (!source) {
        std::free(copy);
        return fail(archive_error(writer.get()));
    }
    return add_entry(writer.get(), *name, source);
}

Status write_json_entry(ZipWriter& writer, std::string_view entry_name, const nlohmann::json& value) {
    std::string text;
    try {
        text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const std::exception& failure) {
        return fail(failure.what());
    }
    return zip_add_bytes(writer, entry_name, std::move(text));
}

}  // namespace corvanel
