#include "shell/run.hpp"

#include <glib-unix.h>
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/update/install.hpp"
#include "shell/gtk_shell.hpp"
#include "shell/updater_hook.hpp"

namespace corvanel {

namespace {

const auto start_instant = std::chrono::steady_clock::now();

constexpr std::size_t config_stack_bytes = 8 * 1024 * 1024;

// The constant configuration and tables are built on a thread with a large
// stack, as the generated tables are, while the main thread opens the display.
class ContextBuild {
public:
    ContextBuild() {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        bool created = pthread_attr_setstacksize(&attr, config_stack_bytes) == 0 &&
                       pthread_create(&thread_, &attr, &ContextBuild::build, this) == 0;
        pthread_attr_destroy(&attr);
        if (!created) {
            std::cerr << "unable to create thread with 8MiB stack\n";
            std::exit(101);
        }
    }
    ContextBuild(const ContextBuild&) = delete;
    ContextBuild& operator=(const ContextBuild&) = delete;

    ShellContext take() {
        pthread_join(thread_, nullptr);
        return std::move(*context_);
    }

private:
    static void* build(void* data) {
        auto* self = static_cast<ContextBuild*>(data);
        try {
            self->context_.emplace(build_shell_context());
        } catch (...) {
            std::cerr << describe_exception("building the shell configuration failed", std::current_exception())
                      << "\n";
            std::_Exit(101);
        }
        return nullptr;
    }

    pthread_t thread_{};
    std::optional<ShellContext> context_;
};

struct Run {
    GtkApplication* app = nullptr;
    std::unique_ptr<GtkShell> shell;
    bool automation = false;
    bool opened = false;
    std::vector<guint> signal_watches;
};

// A player who started Corvanel from the menu never sees standard error, so a
// start that cannot go on (another launcher holds the data folder, say) also
// says why in a dialog. Under automation nobody would close it.
void tell_start_failed(const Run& run, const std::string& why) {
    if (run.automation) return;
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s",
                                               "Corvanel Client could not start");
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", why.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Corvanel Client");
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

// First activation opens the window and runs the setup hook; a later one is a
// second start handing over: the window comes back, even from hidden, with the focus.
void on_activate(GtkApplication*, gpointer data) {
    auto* run = static_cast<Run*>(data);
    if (run->opened) {
        run->shell->unminimize_main_window();
        run->shell->show_main_window();
        run->shell->focus_main_window();
        return;
    }
    run->opened = true;
    register_updater(*run->shell);
    run->shell->open_main_window();
    if (auto started = run->shell->start_backend_hook(); !started) {
        std::cerr << "Failed to setup app: error encountered during setup hook: " << started.error().text() << "\n";
        tell_start_failed(*run, started.error().text());
        std::exit(1);
    }
}

// A session logging out, Ctrl+C or a `kill` quits as closing the window does:
// the loop ends and the exit path runs. The watches go with the first signal,
// so a second one, should the exit hang, ends the program at once.
gboolean on_quit_signal(gpointer data) {
    auto* run = static_cast<Run*>(data);
    for (guint watch : std::exchange(run->signal_watches, {})) g_source_remove(watch);
    g_application_quit(G_APPLICATION(run->app));
    return G_SOURCE_CONTINUE;  // removed already
}

// The exit event: the only window has closed and the loop is ending.
void on_shutdown(GApplication*, gpointer data) {
    auto* run = static_cast<Run*>(data);
    if (run->shell) run->shell->stop();
}

}  // namespace

std::chrono::steady_clock::time_point program_start() { return start_instant; }

int run() {
    (void)program_start();
    ContextBuild building;
    int argc = 0;
    bool display = gtk_init_check(&argc, nullptr);
    ShellContext context = building.take();
    if (!display) {
        std::cerr << "error while running the Corvanel launcher: cannot open the display\n";
        return 1;
    }
    // The window's X11 class is the application id, as its D-Bus name and the
    // desktop entry are (StartupWMClass): docks match the window to its entry.
    gdk_set_program_class(context.config->identifier);
    // Single instance: the application id on the session bus; a second start
    // hands over to the first through "activate" and exits.
    GtkApplication* app = gtk_application_new(context.config->identifier, G_APPLICATION_DEFAULT_FLAGS);
    if (!app) {
        std::cerr << "error while running the Corvanel launcher: invalid application id\n";
        return 1;
    }
    Run state;
    state.app = app;
    bool automation = std::string_view(g_getenv("CORVANEL_AUTOMATION") ? g_getenv("CORVANEL_AUTOMATION") : "") == "1";
    state.automation = automation;
    state.shell = std::make_unique<GtkShell>(app, context, automation);
    g_signal_connect(app, "activate", G_CALLBACK(on_activate), &state);
    g_signal_connect(app, "shutdown", G_CALLBACK(on_shutdown), &state);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        state.signal_watches.push_back(g_unix_signal_add(signal, on_quit_signal, &state));

    char program[] = "corvanel";
    char* args[] = {program, nullptr};
    int status = g_application_run(G_APPLICATION(app), 1, args);
    for (guint watch : std::exchange(state.signal_watches, {})) g_source_remove(watch);
    if (state.shell->exit_code() != 0) status = state.shell->exit_code();
    auto restart = state.shell->take_restart();
    state.shell.reset();
    g_object_unref(app);
    // An installed update starts only now: while this process held the bus
    // name, the new one would have handed over to it and quit.
    if (restart) restart_program(*restart);
    return status;
}

}  // namespace corvanel
