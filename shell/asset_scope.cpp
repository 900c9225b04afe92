/*
 * Turns an asset address into a local path, decides whether that file may be served, and works out
 * the byte range and content type for the reply. The path from asset_url_path is only decoded, not
 * checked; AssetScope::resolve makes it canonical and compares it with the open and withheld
 * folders. Both folder lists are guarded by one lock and copied before any file system call. Range
 * parsing needs just the header and the file's size, so it touches no file.
 */
#include "shell/asset_scope.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <map>

#include "core/media/library.hpp"
#include "core/support/text.hpp"

namespace corvanel {

namespace {

// Returns -1 for any other character, which percent_decode turns into a failure.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<fs::path> real_path(const fs::path& path) {
    // With a null buffer realpath allocates the result itself, hence the free below. It fails for
    // a path that does not exist, so an opened folder matches nothing until it has been created.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    fs::path out(resolved);
    std::free(resolved);
    return out;
}

// Expects canonical paths, without a trailing slash. The slash test after the prefix keeps
// "/home/ab" from counting as below "/home/a". The root needs its own case because it already ends
// in that slash. A folder counts as below itself.
bool is_below(const fs::path& path, const fs::path& dir) {
    auto p = path.native();
    auto d = dir.native();
    if (d == "/") return true;
    return p == d || (p.size() > d.size() && p.compare(0, d.size(), d) == 0 && p[d.size()] == '/');
}

// What the music player loads: its audio files and the cover pictures beside them.
bool is_music_file(const fs::path& path) {
    std::string name = path.filename().string();
    if (is_audio_file_name(name)) return true;
    std::string ext = to_lower_ascii(path.extension().string());
    return ext == ".jpg" || ext == ".jpeg" || ext == ".png";
}

// Digits only, over the whole text: from_chars takes no leading space or plus sign, and stopping
// early ("12x") or overflowing 64 bits gives nullopt.
std::optional<std::uint64_t> parse_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Undoes percent-encoding; fails on a broken escape or an encoded NUL.
Result<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // Both digits must lie inside the text: in "a%4" the escape starts at 1 and 1 + 2
            // reaches the size 3, so it fails, while "%41" passes and gives "A".
            if (i + 2 >= text.size()) return fail("broken percent escape");
            int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
            if (high < 0 || low < 0) return fail("broken percent escape");
            c = static_cast<char>(high * 16 + low);
            i += 2;
        }
        // Tested after decoding, so a raw NUL and "%00" are both caught. C calls such as realpath
        // would end the path there.
        if (c == '\0') return fail("a path may not hold a NUL byte");
        out += c;
    }
    return out;
}

}  // namespace

Result<fs::path> asset_url_path(std::string_view url) {
    constexpr std::string_view prefix = "asset://localhost/";
    if (!url.starts_with(prefix)) return fail("not an asset address");
    std::string_view rest = url.substr(prefix.size());
    // A missing mark gives npos, the largest value, so min picks the earlier mark or keeps
    // everything. Cutting before decoding lets a file name hold an encoded "%3F" or "%23".
    rest = rest.substr(0, std::min(rest.find('?'), rest.find('#')));
    auto decoded = TRY(percent_decode(rest));
    // The page encodes the whole absolute path; a bare "asset://localhost/home/x" names "/home/x" too.
    if (decoded.empty() || decoded.front() != '/') decoded.insert(decoded.begin(), '/');
    return fs::path(decoded);
}

void AssetScope::allow_dir(const fs::path& dir, AssetKinds kinds) {
    std::lock_guard guard(lock_);
    // Normalising works on the text alone, so the folder need not exist; links in it are followed
    // at each resolve.
    dirs_.push_back({dir.lexically_normal(), kinds});
}

void AssetScope::withhold_dir(const fs::path& dir) {
    std::lock_guard guard(lock_);
    withheld_.push_back(dir.lexically_normal());
}

Result<fs::path> AssetScope::resolve(const fs::path& requested) const {
    if (!requested.is_absolute()) return fail("not an absolute path");
    if (requested.native().find('\0') != std::string::npos) return fail("a path may not hold a NUL byte");
    auto canonical = real_path(requested);
    if (!canonical) return fail("no such file");
    std::vector<Opened> dirs;
    std::vector<fs::path> withheld;
    {
        // Copies the lists so the realpath calls below run without holding the lock.
        std::lock_guard guard(lock_);
        dirs = dirs_;
        withheld = withheld_;
    }
    // The folders themselves may sit behind links; compare canonical forms.
    std::optional<fs::path> closed;
    for (const fs::path& dir : withheld)
        if (auto real_dir = real_path(dir); real_dir && is_below(*canonical, *real_dir)) closed = real_dir;
    const bool music_file = is_music_file(*canonical);
    // One open folder that passes every test is enough. With "/m" open, "/m/keep" withheld and
    // "/m/keep/pics" open, a file in pics is served through pics, since "/m" is not below the
    // withheld folder. Opening exactly the withheld folder does not lift the ban.
    bool allowed = std::any_of(dirs.begin(), dirs.end(), [&](const Opened& opened) {
        if (opened.kinds == AssetKinds::music && !music_file) return false;
        auto real_dir = real_path(opened.dir);
        return real_dir && is_below(*canonical, *real_dir) &&
               (!closed || (*real_dir != *closed && is_below(*real_dir, *closed)));
    });
    if (!allowed) return fail("outside the allowed folders");
    struct stat info {};
    // An open folder counts as below itself, so directories get this far and are turned away here,
    // as are devices and sockets.
    if (::stat(canonical->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return fail("not a regular file");
    return *canonical;
}

RangeRequest parse_range(std::optional<std::string_view> header, std::uint64_t size) {
    RangeRequest whole{RangeOutcome::whole, {0, size ? size - 1 : 0}};
    if (!header) return whole;
    std::string_view value = *header;
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    if (!value.starts_with("bytes=")) return whole;
    value.remove_prefix(6);
    if (value.find(',') != std::string_view::npos) return whole;
    auto dash = value.find('-');
    if (dash == std::string_view::npos) return whole;
    auto first_text = value.substr(0, dash), last_text = value.substr(dash + 1);
    RangeRequest unsatisfiable{RangeOutcome::unsatisfiable, {}};
    // For 1000 bytes, "-200" gives 800 to 999, and "-5000" is cut to the whole file, 0 to 999,
    // still as a partial answer.
    if (first_text.empty()) {  // the last n bytes
        auto n = parse_number(last_text);
        if (!n) return whole;
        if (*n == 0 || size == 0) return unsatisfiable;
        std::uint64_t count = std::min(*n, size);
        return {RangeOutcome::partial, {size - count, size - 1}};
    }
    auto first = parse_number(first_text);
    if (!first) return whole;
    std::uint64_t last = size ? size - 1 : 0;
    if (!last_text.empty()) {
        auto parsed = parse_number(last_text);
        if (!parsed || *parsed < *first) return whole;
        // An end past the file is cut to its last byte: "900-5000" of 1000 bytes gives 900 to 999.
        last = std::min(*parsed, last);
    }
    // Must come before the return: "1500-" of 1000 bytes has last 999 below first, and length()
    // would wrap. An empty file ends here for every start.
    if (*first >= size) return unsatisfiable;
    return {RangeOutcome::partial, {*first, last}};
}

std::string asset_content_type(const fs::path& path) {
    static const std::map<std::string, std::string> types = {
        {".png", "image/png"},   {".jpg", "image/jpeg"},    {".jpeg", "image/jpeg"},       {".gif", "image/gif"},
        {".webp", "image/webp"}, {".svg", "image/svg+xml"}, {".ico", "image/x-icon"},      {".bmp", "image/bmp"},
        {".mp3", "audio/mpeg"},  {".ogg", "audio/ogg"},     {".oga", "audio/ogg"},         {".opus", "audio/ogg"},
        {".flac", "audio/flac"}, {".wav", "audio/wav"},     {".m4a", "audio/mp4"},         {".aac", "audio/aac"},
        {".mp4", "video/mp4"},   {".webm", "video/webm"},   {".json", "application/json"}, {".txt", "text/plain"},
        {".log", "text/plain"},
    };
    auto ext = path.extension().string();
    // The unsigned char parameter matters: tolower is undefined for negative char values, which
    // bytes above 127 may have.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    auto it = types.find(ext);
    return it == types.end() ? "application/octet-stream" : it->second;
}

}  // namespace corvanel
