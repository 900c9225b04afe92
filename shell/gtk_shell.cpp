#include "shell/gtk_shell.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <future>

#include "app/startup_replies.hpp"
#include "core/support/paths.hpp"

namespace corvanel {

namespace {

// From the kernel: OpenSSL's first draw loads its configuration and seeds its own
// generator, tens of milliseconds the page would wait for; the back end pays that
// once the page is on its way.
std::string random_token() {
    unsigned char bytes[24];
    for (std::size_t filled = 0; filled < sizeof bytes;) {
        ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) throw std::runtime_error("no system randomness");
        filled += static_cast<std::size_t>(got);
    }
    std::string out;
    for (unsigned char b : bytes) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", b);
        out += hex;
    }
    return out;
}

bool starts_with_any_web_scheme(std::string_view uri) {
    return uri.starts_with("http://") || uri.starts_with("https://");
}

// The view never leaves the app origin; web links go to the system browser.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto* shell = static_cast<GtkShell*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        (uri.starts_with(app_origin) || uri == "about:blank")) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    if (starts_with_any_web_scheme(uri) && webkit_navigation_action_is_user_gesture(action)) {
        if (auto opened = shell->open_url(uri); !opened)
            g_warning("open %s: %s", uri.c_str(), opened.error().text().c_str());
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

GtkWidget* on_create_web_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<GtkShell*>(data)->view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

// WebKit's page process can die under the page (out of memory, or a crash in
// WebKit itself); the window would stay blank, so the interface starts afresh.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // ended on purpose
    static_cast<GtkShell*>(data)->reload_after_crash(
        reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it ran out of memory" : "it crashed");
}

gboolean on_ipc_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    static_cast<GtkShell*>(data)->handle_page_message(value, reply);
    return TRUE;
}

}  // namespace

GtkShell::GtkShell(GtkApplication* app, const ShellContext& context, bool automation)
    : app_(app), context_(context), automation_(automation), bridge_token_(random_token()) {}

GtkShell::~GtkShell() {
    backend_.reset();
    if (background_css_) g_object_unref(background_css_);
    if (view_ && !window_) g_object_unref(view_);
}

void GtkShell::run_on_main(std::function<void()> job) {
    auto* heap = new std::function<void()>(std::move(job));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Events keep their order whatever thread sends them: one queue, drained on the
// main loop.
void GtkShell::emit(std::string_view event, const Json& payload) {
    {
        std::lock_guard guard(events_lock_);
        pending_events_.emplace_back(std::string(event), payload.dump(-1, ' ', false, Json::error_handler_t::replace));
        if (drain_scheduled_) return;
        drain_scheduled_ = true;
    }
    // Always through an idle turn, even on the main thread, so an event sent
    // from inside a command call never overtakes those already queued.
    g_idle_add(
        [](gpointer data) -> gboolean {
            static_cast<GtkShell*>(data)->drain_events();
            return G_SOURCE_REMOVE;
        },
        this);
}

void GtkShell::drain_events() {
    std::deque<std::pair<std::string, std::string>> batch;
    {
        std::lock_guard guard(events_lock_);
        batch.swap(pending_events_);
        drain_scheduled_ = false;
    }
    if (!view_) return;
    for (auto& [event, payload] : batch) {
        if (!listeners_.contains(event)) continue;
        std::string script =
            "window.__CORVANEL__&&window.__CORVANEL__._dispatch(" + Json(event).dump() + "," + payload + ")";
        webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
}

int GtkShell::add_listener(const std::string& event) {
    int id = next_listener_id_++;
    listeners_[event].push_back(id);
    return id;
}

void GtkShell::remove_listener(const std::string& event, int id) {
    auto it = listeners_.find(event);
    if (it == listeners_.end()) return;
    std::erase(it->second, id);
    if (it->second.empty()) listeners_.erase(it);
}

// Focus only: a window still hidden stays so. A second start's hand-over shows it
// first; the back end's restore after a game only unminimises it.
void GtkShell::focus_main_window() {
    run_on_main([this] {
        if (!window_ || !gtk_widget_get_visible(GTK_WIDGET(window_))) return;
        gtk_window_deiconify(window_);
        gtk_window_present(window_);
    });
}

// Runs `job` on the main loop and waits for its answer; inline when already
// there. A loop that has stopped answering counts as a failure, so a caller
// off the loop never waits on it for good.
template <class T>
Result<T> GtkShell::ask_main(std::function<Result<T>()> job) {
    if (g_main_context_is_owner(g_main_context_default())) return job();
    auto answer = std::make_shared<std::promise<Result<T>>>();
    auto future = answer->get_future();
    run_on_main([answer, job = std::move(job)] { answer->set_value(job()); });
    if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return fail("the window did not answer");
    return future.get();
}

Result<bool> GtkShell::main_window_minimized() {
    return ask_main<bool>([this]() -> Result<bool> {
        if (!window_) return fail("no window \"main\"");
        GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_));
        if (!surface) return fail("the window \"main\" is not shown");
        return (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    });
}

Status GtkShell::minimize_main_window() {
    auto done = ask_main<bool>([this]() -> Result<bool> {
        if (!window_) return fail("no window \"main\"");
        gtk_window_iconify(window_);
        return true;
    });
    if (!done) return fail(std::move(done).error());
    return {};
}

void GtkShell::unminimize_main_window() {
    run_on_main([this] {
        if (window_) gtk_window_deiconify(window_);
    });
}

void GtkShell::show_main_window() {
    run_on_main([this] {
        if (window_) gtk_widget_show(GTK_WIDGET(window_));
    });
}

void GtkShell::allow_asset_dir(const std::filesystem::path& dir) { asset_scope_.allow_dir(dir); }
void GtkShell::allow_music_dir(const std::filesystem::path& dir) { asset_scope_.allow_dir(dir, AssetKinds::music); }
void GtkShell::withhold_asset_dir(const std::filesystem::path& dir) { asset_scope_.withhold_dir(dir); }

Status GtkShell::open_url(const std::string& url) { return open_uri_with_desktop(url); }

Status GtkShell::open_path(const std::filesystem::path& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(file);
    g_object_unref(file);
    auto status = open_uri_with_desktop(uri);
    g_free(uri);
    return status;
}

Status GtkShell::reveal_path(const std::filesystem::path& path) { return reveal_in_file_manager(path); }

void GtkShell::request_exit(int code) {
    exit_code_ = code;
    run_on_main([this] { g_application_quit(G_APPLICATION(app_)); });
}

bool GtkShell::page_is_app_origin() const {
    const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    return uri && std::string_view(uri).starts_with(app_origin);
}

void GtkShell::register_schemes() {
    webkit_web_context_register_uri_scheme(
        web_context_, app_scheme,
        [](WebKitURISchemeRequest* request, gpointer data) {
            serve_app_request(static_cast<GtkShell*>(data)->context(), request);
        },
        this, nullptr);
    webkit_web_context_register_uri_scheme(
        web_context_, asset_scheme,
        [](WebKitURISchemeRequest* request, gpointer data) {
            serve_asset_request(static_cast<GtkShell*>(data)->asset_scope(), request);
        },
        this, nullptr);
    auto* security = webkit_web_context_get_security_manager(web_context_);
    // Neither is "local": WebKit refuses a local origin's blob addresses to the media
    // player, which is how the page plays music from the asset origin.
    for (const char* scheme : {app_scheme, asset_scheme}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
}

// The start theme's hint as set_theme takes it: null follows the desktop.
Json GtkShell::start_hint() const { return start_theme_.hint ? Json(*start_theme_.hint) : Json(); }

void GtkShell::install_bridge(WebKitUserContentManager* content) {
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "ipc", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::ipc", G_CALLBACK(on_ipc_message), this);
}

// Each load of the interface opens in the stored theme: the bridge tells the page,
// so its first frame is drawn in it, and the window takes it as the page loads, so
// neither changes once the page has read the settings.
void GtkShell::prepare_start_theme() {
    start_theme_ = start_theme(stored_theme_setting(launcher_data_dir()), desktop_prefers_dark_);
    install_page_script();
}

// The bridge for the app origin's next document, replacing the one before.
void GtkShell::install_page_script() {
    Json look{{"page", start_theme_.page}, {"theme", start_hint()}, {"background", start_theme_.background}};
    std::string script = bridge_script(bridge_token_, look.dump(), start_replies_);
    const char* allow[] = {"corvanel://localhost/*", nullptr};
    auto* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    auto* content = webkit_web_view_get_user_content_manager(view_);
    webkit_user_content_manager_remove_all_scripts(content);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
}

void GtkShell::load_page() {
    if (view_) return;
    const auto& config = context_.config->window;
    // Read before the window's own hint changes it.
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &desktop_prefers_dark_, nullptr);

    // Scrolling through thousands of full-size screenshots decodes each one once; the
    // page process gives that memory back only when it finds itself under pressure,
    // which with the defaults (a limit from the machine's memory, checked every 30 s)
    // comes far too late. With 384 MiB it starts releasing caches at a third of that and
    // everything it can at half; it is never killed for its memory.
    auto* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, 384);
    webkit_memory_pressure_settings_set_poll_interval(pressure, 2);
    webkit_memory_pressure_settings_set_kill_threshold(pressure, 0);
    web_context_ =
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    if (automation_) {
        webkit_web_context_set_automation_allowed(web_context_, TRUE);
        g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
    }
    register_schemes();

    auto* content = webkit_user_content_manager_new();
    install_bridge(content);

    auto* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    if (g_getenv("CORVANEL_CONSOLE")) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                         content, "settings", settings, "is-controlled-by-automation",
                                         automation_ ? TRUE : FALSE, nullptr));
    // Held until the window takes it (a second start never opens one).
    g_object_ref_sink(view_);
    g_object_unref(content);
    g_object_unref(settings);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(on_create_web_view), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    // The page process starts now; its requests wait for the loop, by which
    // time the window and the back end are there.
    load_interface();
    if (config.drag_drop_enabled) connect_drag_drop();
}

void GtkShell::open_main_window() {
    load_page();
    const auto& config = context_.config->window;
    window_ = GTK_WINDOW(gtk_application_window_new(app_));
    gtk_window_set_title(window_, config.title);
    gtk_window_set_default_size(window_, config.width, config.height);
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
    if (config.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(window_, config.resizable);
    gtk_window_set_decorated(window_, config.decorations);
    auto* icon = gdk_pixbuf_new_from_data(window_icon_rgba, GDK_COLORSPACE_RGB, TRUE, 8, window_icon_size,
                                          window_icon_size, window_icon_size * 4, nullptr, nullptr);
    gtk_window_set_icon(window_, icon);
    g_object_unref(icon);
    (void)set_background_color(start_theme_.background);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_object_unref(view_);

    if (config.visible) gtk_widget_show_all(GTK_WIDGET(window_));
    if (config.focus) gtk_window_present(window_);
}

void GtkShell::load_interface() {
    prepare_start_theme();
    (void)set_background_color(start_theme_.background);
    std::string url = std::string(app_origin) + context_.config->window.url;
    webkit_web_view_load_uri(view_, url.c_str());
    // After the load is asked: a new hint reloads GTK's theme (tens of milliseconds),
    // time the page process spends starting anyway.
    (void)set_theme(start_hint());
}

void GtkShell::reload_after_crash(const char* why) {
    // A page that takes its process down every time it loads is not reloaded for ever.
    auto now = std::chrono::steady_clock::now();
    std::erase_if(crash_reloads_, [&](auto at) { return now - at > std::chrono::minutes(1); });
    if (crash_reloads_.size() >= max_crash_reloads_per_minute) {
        g_warning("the page process stopped: %s; not reloaded again within a minute", why);
        return;
    }
    crash_reloads_.push_back(now);
    g_warning("the page process stopped: %s; loading the interface again", why);
    // The new page subscribes afresh; the old page's subscriptions died with it.
    // It asks for its data too: what was carried at start-up is out of date.
    listeners_.clear();
    start_replies_ = Json::object();
    load_interface();
}

Status GtkShell::start_backend_hook() {
    backend_ = TRY(start_backend(*this));
    carry_start_replies();
    return {};
}

// While the page process starts, the back end answers what the first screen asks
// for; the page starts from those replies instead of a round of calls, so its
// frame is drawn once, with its data. The page's document does not exist before
// the loop serves it, and the script reaches the page process ahead of that, so
// the script replaced here, after the load was asked, is the one the page gets.
// The wait is short: a reply not in by then is one the page asks for itself.
void GtkShell::carry_start_replies() {
    constexpr std::chrono::milliseconds limit{500};
    DispatchCall to_backend = [this](std::string_view name, const Json& args, ReplyFn reply) {
        return dispatch_command(*backend_, name, args, std::move(reply));
    };
    for (auto& reply : ask_startup_replies(to_backend, startup_commands, limit))
        start_replies_[reply.command] = std::move(reply.value);
    if (!start_replies_.empty()) install_page_script();
}

// Once the page has run its script, a later load of it (a reload) asks for its
// data afresh.
void GtkShell::forget_start_replies() {
    if (start_replies_.empty()) return;
    start_replies_ = Json::object();
    install_page_script();
}

void GtkShell::stop() {
    if (!backend_) return;
    restart_ = stop_backend(*backend_);
    // Tasks still running finish now, while the queue they emit into is here.
    backend_.reset();
}

}  // namespace corvanel
