/*
 * Hands URIs and paths to the desktop through GIO and turns a GError into the Status the caller
 * gets. Revealing an item asks the file manager over the session bus; with no bus, or no such
 * service on it, a folder is opened through the same launcher that web links use. The calls block
 * their thread and keep no state between them.
 */
#include "shell/desktop_open.hpp"

#include <gio/gio.h>

namespace corvanel {

Status open_uri_with_desktop(const std::string& uri) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
    std::string why = error ? error->message : "no program opens it";
    g_clear_error(&error);
    return fail("open " + uri + ": " + why);
}

namespace {

std::string uri_of(const std::filesystem::path& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(file);
    g_object_unref(file);
    std::string text = uri;
    g_free(uri);
    return text;
}

Status open_parent_folder(const std::filesystem::path& path) {
    // The error_code form does not throw: a path that cannot be examined counts as no directory.
    // So /a/b.txt opens /a, while a directory /a/b opens itself.
    std::error_code ec;
    auto folder = std::filesystem::is_directory(path, ec) ? path : path.parent_path();
    return open_uri_with_desktop(uri_of(folder));
}

// No file manager to ask, as opposed to one that answered with a failure.
bool nobody_answers(const GError* error) {
    return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
}

}  // namespace

Status reveal_in_file_manager(const std::filesystem::path& path) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return open_parent_folder(path);
    }
    std::string uri = uri_of(path);
    const char* uris[] = {uri.c_str(), nullptr};
    // The call takes over the floating argument variant, so only the reply is released below.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &error);
    g_object_unref(bus);
    if (reply) {
        g_variant_unref(reply);
        return {};
    }
    if (nobody_answers(error)) {
        g_clear_error(&error);
        return open_parent_folder(path);
    }
    // GDBus puts the D-Bus error name before a remote message; this leaves just the readable text.
    if (error) g_dbus_error_strip_remote_error(error);
    std::string why = error ? error->message : "the file manager did not answer";
    g_clear_error(&error);
    return fail(why);
}

}  // namespace corvanel
