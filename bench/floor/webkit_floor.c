/* Bare WebKitGTK floor: a 1280x800 window, a data: page that posts a script
 * message on load; writes "<wall ms> ui_ready_ms=<ms since start>" to
 * $CORVANEL_DATA/startup.log like the launcher, then stays up until killed
 * (FLOOR_EXIT=1: exits on the message). Clock read at static init, as the launcher does.
 * FLOOR_PAGE=<file> loads that file's HTML instead, the same way (a data: address),
 * so a page that runs a framework can be measured on the same floor. */
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <webkit2/webkit2.h>
static struct timespec t0;
__attribute__((constructor)) static void start(void) { clock_gettime(CLOCK_MONOTONIC, &t0); }
static void on_msg(WebKitUserContentManager *m, WebKitJavascriptResult *r, gpointer u) {
    struct timespec t, w; clock_gettime(CLOCK_MONOTONIC, &t); clock_gettime(CLOCK_REALTIME, &w);
    long ms = (t.tv_sec - t0.tv_sec) * 1000 + (t.tv_nsec - t0.tv_nsec) / 1000000;
    const char *d = getenv("CORVANEL_DATA"); char p[4096];
    if (d) { mkdir(d, 0755); snprintf(p, sizeof p, "%s/startup.log", d); } else snprintf(p, sizeof p, "/dev/stdout");
    FILE *f = fopen(p, "a"); fprintf(f, "%lld ui_ready_ms=%ld\n", (long long)w.tv_sec * 1000 + w.tv_nsec / 1000000, ms); fclose(f);
    if (getenv("FLOOR_EXIT")) gtk_main_quit();
}
/* The page as a data: address: the built-in one, or FLOOR_PAGE's bytes in base64. */
static char *page_uri(void) {
    const char *file = getenv("FLOOR_PAGE");
    if (!file) return g_strdup("data:text/html,<!doctype html><title>floor</title><p>floor</p>"
        "<script>addEventListener('load',()=>window.webkit.messageHandlers.ipc.postMessage('ready'))</script>");
    gchar *bytes = NULL; gsize size = 0; GError *error = NULL;
    if (!g_file_get_contents(file, &bytes, &size, &error)) { fprintf(stderr, "FLOOR_PAGE: %s\n", error->message); exit(2); }
    gchar *encoded = g_base64_encode((const guchar *)bytes, size);
    char *uri = g_strconcat("data:text/html;charset=utf-8;base64,", encoded, NULL);
    g_free(bytes); g_free(encoded);
    return uri;
}
int main(int argc, char **argv) {
    gtk_init(&argc, &argv);
    char *uri = page_uri();
    GtkWidget *win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(win), 1280, 800);
    WebKitUserContentManager *ucm = webkit_user_content_manager_new();
    g_signal_connect(ucm, "script-message-received::ipc", G_CALLBACK(on_msg), NULL);
    webkit_user_content_manager_register_script_message_handler(ucm, "ipc");
    GtkWidget *view = webkit_web_view_new_with_user_content_manager(ucm);
    gtk_container_add(GTK_CONTAINER(win), view);
    g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    g_free(uri);
    gtk_widget_show_all(win);
    gtk_main();
    return 0;
}
