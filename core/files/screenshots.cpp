/*
 * Lists the screenshots of the instances, builds data URLs from picture files and picks the folder
 * to open. The listing takes id and name from each instance's record, walks its folder through one
 * descriptor and sorts once after all instances are collected. A picture's path is judged by its
 * name first, so the file is read only when its extension is an accepted one.
 */
#include "core/files/screenshots.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "core/files/walk.hpp"
#include "core/instances/instance.hpp"
#include "core/support/files.hpp"
#include "core/support/minisign.hpp"
#include "core/support/text.hpp"
#include "core/support/unicode.hpp"

namespace corvanel {
namespace {

constexpr std::string_view image_type_text = "Use a PNG, GIF, JPG or WebP image.";

bool is_screenshot_name(const std::string& name) {
    std::string lower = unicode_lower(name);
    return lower.ends_with(".png") || lower.ends_with(".jpg") || lower.ends_with(".jpeg");
}

// Takes the extension without its dot, in any ASCII case: "JPG" gives image/jpeg.
std::optional<std::string_view> media_type(std::string_view extension) {
    std::string lower = to_lower_ascii(extension);
    if (lower == "png") return "image/png";
    if (lower == "gif") return "image/gif";
    if (lower == "jpg" || lower == "jpeg") return "image/jpeg";
    if (lower == "webp") return "image/webp";
    return std::nullopt;
}

}  // namespace

std::vector<ScreenshotEntry> list_screenshots(const fs::path& data_dir) {
    std::vector<ScreenshotEntry> found;
    std::error_code ec;
    fs::directory_iterator it(data_dir / "instances", ec);
    // A missing instances folder gives an empty list, and an error while stepping ends the loop
    // with what was found so far.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        fs::path instance = it->path();
        auto meta = load_instance_meta(instance);
        if (!meta) continue;
        fs::path folder = instance / "screenshots";
        // The folder itself may be a link. If it cannot be opened, the descriptor is -1 and the
        // walk makes no visits.
        for_each_entry_at(open_folder(folder, true), [&](int fd, const char* raw, unsigned char) {
            std::string name = to_valid_utf8(raw);
            if (!is_screenshot_name(name)) return;
            struct stat info {};
            // Uses the raw bytes, since the cleaned name may no longer match the one on disk. For
            // a link, the time and size are the link's own.
            if (::fstatat(fd, raw, &info, AT_SYMLINK_NOFOLLOW) != 0) return;
            found.push_back({meta->id, meta->name, name, to_valid_utf8((folder / raw).native()), time_ms(info.st_mtim),
                             static_cast<std::uint64_t>(info.st_size)});
        });
    }
    // Screenshots with the same time keep the order in which they were found.
    std::stable_sort(found.begin(), found.end(),
                     [](const ScreenshotEntry& a, const ScreenshotEntry& b) { return a.modified_ms > b.modified_ms; });
    return found;
}

Result<std::string> image_data_url(std::string_view path_text) {
    fs::path path(path_text);
    std::string name = path.filename().native();
    auto dot = name.rfind('.');
    // Turns away names without a dot, with only a leading one (".png") or with nothing after the
    // last ("a.").
    if (name == ".." || dot == std::string::npos || dot == 0 || dot + 1 == name.size())
        return fail(std::string(image_type_text));
    std::string_view extension = std::string_view(name).substr(dot + 1);
    if (!is_valid_utf8(extension)) return fail(std::string(image_type_text));
    auto type = media_type(extension);
    if (!type) return fail(std::string(image_type_text));
    // A NUL would cut the path where the system reads it.
    if (path_text.find('\0') != std::string_view::npos) return fail(errno_error(ENOENT));

    // Only a regular file is read: a pipe dropped on the page would never end.
    // A file cut short meanwhile is sent as it is now.
    auto bytes = read_file(path, max_image_bytes);
    if (!bytes) return fail(Error(bytes.error().root_cause()));
    // An empty result means the file exceeded max_image_bytes, as opposed to the failed read
    // handled above.
    if (!*bytes) return fail("That image is larger than 8 MB.");
    return "data:" + std::string(*type) + ";base64," + encode_base64(**bytes);
}

fs::path open_folder_target(const fs::path& base, const std::optional<std::string>& sub) {
    constexpr std::array<std::string_view, 6> subs{"mods",        "logs",        "saves",
                                                   "shaderpacks", "screenshots", "resourcepacks"};
    // Only an exact match is appended, so text such as "../x" gives the base folder.
    if (sub && std::find(subs.begin(), subs.end(), *sub) != subs.end()) return base / *sub;
    return base;
}

}  // namespace corvanel
