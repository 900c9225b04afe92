/*
 * Moves a path to the desktop's trash through GIO, copying GIO's message into a string before the
 * GError that owns it is freed.
 */
#include "core/instances/trash.hpp"

#include <gio/gio.h>

namespace corvanel {

Status move_to_trash(const std::filesystem::path& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    gboolean moved = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (moved) return {};
    std::string message = error ? error->message : "the desktop refused to trash it";
    if (error) g_error_free(error);
    return fail(message);
}

}  // namespace corvanel
