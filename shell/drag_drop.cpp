// Files and folders dragged onto the view reach the page as drag events with
// their real paths. Only drags that carry files are taken from the web view;
// text and links dragged inside the page stay with WebKit.
#include "shell/gtk_shell.hpp"

#include "app/events.hpp"

namespace corvanel {

namespace {

// Atoms are interned, so the same name gives the same pointer and the handlers can compare targets
// by identity.
GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

Json position(int x, int y) { return Json{{"x", x}, {"y", y}}; }

// Until the paths are known, motions ask the drag's source for them; once on_drag_data_received
// has set entered, they go out as drag-over. FALSE lets the emission run on to WebKit's own
// handler, TRUE ends it here.
gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    auto* shell = static_cast<GtkShell*>(data);
    if (!g_list_find(gdk_drag_context_list_targets(context), uri_list_atom())) return FALSE;
    shell->drop.leave_pending = false;
    if (!shell->drop.entered) {
        gtk_drag_get_data(widget, context, uri_list_atom(), time);  // answers with drag-enter
    } else {
        send_event(*shell, Event::drag_over, Json{{"position", position(x, y)}});
    }
    // A motion handler that returns TRUE has to report a status itself, or the source is not told
    // that a drop is accepted.
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* data, guint,
                           guint time, gpointer user) {
    auto* shell = static_cast<GtkShell*>(user);
    if (gtk_selection_data_get_target(data) != uri_list_atom()) return;
    // Keeps WebKit's own handler from also acting on data that was requested here.
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    std::vector<std::string> paths;
    if (char** uris = gtk_selection_data_get_uris(data)) {
        for (char** uri = uris; *uri; ++uri) {
            // A URI that names no local file gives null and is left out of the list.
            if (char* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
                paths.emplace_back(path);
                g_free(path);
            }
        }
        g_strfreev(uris);
    }
    auto& drop = shell->drop;
    Json list(paths);
    // Several motions can ask before the first answer arrives; only the answer that finds entered
    // unset sends the enter.
    if (!drop.entered) {
        drop.entered = true;
        drop.paths = paths;
        send_event(*shell, Event::drag_enter, Json{{"paths", list}, {"position", position(x, y)}});
    }
    // The drop came before the paths: this one answer gives the page its enter and then its drop,
    // and finishes the drag that on_drag_drop had to leave open.
    if (drop.dropping) {
        send_event(*shell, Event::drag_drop, Json{{"paths", list}, {"position", position(x, y)}});
        gtk_drag_finish(context, TRUE, FALSE, time);
        drop = {};
    }
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    auto* shell = static_cast<GtkShell*>(data);
    if (!g_list_find(gdk_drag_context_list_targets(context), uri_list_atom())) return FALSE;
    auto& drop = shell->drop;
    // The leave that came just before this drop may still have its idle turn queued; with the flag
    // cleared that turn does nothing, even after the state is reset below.
    drop.leave_pending = false;
    drop.dropping = true;
    if (drop.entered) {
        send_event(*shell, Event::drag_drop, Json{{"paths", Json(drop.paths)}, {"position", position(x, y)}});
        gtk_drag_finish(context, TRUE, FALSE, time);
        drop = {};
    } else {
        gtk_drag_get_data(widget, context, uri_list_atom(), time);
    }
    return TRUE;
}

// GTK sends drag-leave just before drag-drop too, so a leave only counts when
// no drop follows on the same turn of the loop.
void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
    auto* shell = static_cast<GtkShell*>(data);
    if (!shell->drop.entered) return;
    shell->drop.leave_pending = true;
    g_idle_add(
        [](gpointer p) -> gboolean {
            auto* s = static_cast<GtkShell*>(p);
            // A motion arriving before this turn clears leave_pending, so a drag that leaves and
            // returns at once stays entered and the page sees no leave.
            if (s->drop.leave_pending && !s->drop.dropping) {
                s->drop = {};
                send_event(*s, Event::drag_leave, Json::object());
            }
            return G_SOURCE_REMOVE;
        },
        shell);
}

}  // namespace

void GtkShell::connect_drag_drop() {
    g_signal_connect(view_, "drag-motion", G_CALLBACK(on_drag_motion), this);
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_drag_data_received), this);
    g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drag_drop), this);
    g_signal_connect(view_, "drag-leave", G_CALLBACK(on_drag_leave), this);
}

}  // namespace corvanel
