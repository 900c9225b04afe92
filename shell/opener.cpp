// The desktop's opener: web addresses and files in their default programs, and a
// file shown in its folder through the file manager's D-Bus interface.
#include "shell/gtk_shell.hpp"

namespace corvanel {

Status open_uri_with_desktop(const std::string& uri) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
    std::string why = error ? error->message : "no program opens it";
    g_clear_error(&error);
    return fail("open " + uri + ": " + why);
}

namespace {

void open_parent_folder(const std::filesystem::path& path) {
    auto folder = std::filesystem::is_directory(path) ? path : path.parent_path();
    GFile* file = g_file_new_for_path(folder.c_str());
    char* uri = g_file_get_uri(file);
    g_object_unref(file);
    if (auto opened = open_uri_with_desktop(uri); !opened) g_warning("%s", opened.error().text().c_str());
    g_free(uri);
}

}  // namespace

// Asks the file manager to select the item; without one on the bus, opens the
// folder that holds it.
void reveal_in_file_manager(const std::filesystem::path& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(file);
    g_object_unref(file);
    const char* uris[] = {uri, nullptr};
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        g_free(uri);
        return open_parent_folder(path);
    }
    auto* fallback = new std::filesystem::path(path);
    g_dbus_connection_call(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::filesystem::path> target(static_cast<std::filesystem::path*>(data));
            GError* call_error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &call_error);
            if (reply) {
                g_variant_unref(reply);
                return;
            }
            g_clear_error(&call_error);
            open_parent_folder(*target);
        },
        fallback);
    g_object_unref(bus);
    g_free(uri);
}

}  // namespace corvanel
