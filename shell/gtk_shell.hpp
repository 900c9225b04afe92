// The GTK + WebKitGTK shell: the window "main", its web view, the app and asset
// origins, the command bridge and the facilities the page and the back end use.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/backend.hpp"
#include "app/shell.hpp"
#include "shell/asset_scope.hpp"
#include "shell/bridge_script.hpp"
#include "shell/desktop_open.hpp"
#include "shell/shell_context.hpp"
#include "shell/start_theme.hpp"

namespace corvanel {

inline constexpr const char* app_origin = "corvanel://localhost/";
inline constexpr const char* app_scheme = "corvanel";
inline constexpr const char* asset_scheme = "asset";

// One call from the page awaiting its answer. Answered once, on the main thread.
class PageCall {
public:
    PageCall(WebKitScriptMessageReply* reply, JSCContext* context);
    ~PageCall();
    PageCall(const PageCall&) = delete;
    PageCall& operator=(const PageCall&) = delete;

    void resolve(const Json& value);
    void reject(const std::string& message);
    // The page receives the error's text and its kind (error_kind_name).
    void reject(const Error& error);

private:
    void answer(const Json& envelope);
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    bool answered_ = false;
};

class GtkShell final : public Shell {
public:
    GtkShell(GtkApplication* app, const ShellContext& context, bool automation);
    ~GtkShell() override;

    // Shell
    void emit(std::string_view event, const Json& payload) override;
    void run_on_main(std::function<void()> job) override;
    void focus_main_window() override;
    Result<bool> main_window_minimized() override;
    Status minimize_main_window() override;
    void unminimize_main_window() override;
    void show_main_window() override;
    void allow_asset_dir(const std::filesystem::path& dir) override;
    void allow_music_dir(const std::filesystem::path& dir) override;
    void withhold_asset_dir(const std::filesystem::path& dir) override;
    Status open_url(const std::string& url) override;
    Status open_path(const std::filesystem::path& path) override;
    Status reveal_path(const std::filesystem::path& path) override;
    void request_exit(int code) override;

    // Start-up, inside the loop on the main thread once the bus name is ours: the
    // view and its page, the window around the view, the back end's setup hook.
    void load_page();
    void open_main_window();
    Status start_backend_hook();
    // The exit path: keeps the installed update the back end hands back, then
    // ends the back end, whose workers, tasks and clients are joined here.
    void stop();
    int exit_code() const { return exit_code_; }
    std::optional<RestartPlan> take_restart() { return std::exchange(restart_, std::nullopt); }

    // The command bridge (bridge.cpp).
    void handle_page_message(JSCValue* message, WebKitScriptMessageReply* reply);
    void call_shell_command(const std::string& key, const Json& args, std::shared_ptr<PageCall> call);

    // The shell's own commands (shell_commands.cpp).
    void open_dialog(const Json& options, std::shared_ptr<PageCall> call);
    void save_dialog(const Json& options, std::shared_ptr<PageCall> call);
    Status set_theme(const Json& theme);
    Status set_background_color(const std::string& color);
    int add_listener(const std::string& event);
    void remove_listener(const std::string& event, int id);

    const ShellContext& context() const { return context_; }
    const AssetScope& asset_scope() const { return asset_scope_; }
    GtkWindow* window() const { return window_; }
    WebKitWebView* view() const { return view_; }
    bool automation() const { return automation_; }
    bool page_is_app_origin() const;

    // After WebKit's page process has died: the interface again, in a fresh one.
    void reload_after_crash(const char* why);

    // Drag and drop of files onto the view (drag_drop.cpp).
    struct DropState {
        bool entered = false;
        bool dropping = false;
        bool leave_pending = false;
        std::vector<std::string> paths;
    };
    DropState drop;

private:
    template <class T>
    Result<T> ask_main(std::function<Result<T>()> job);
    void drain_events();
    void connect_drag_drop();
    void register_schemes();
    void install_bridge(WebKitUserContentManager* content);
    void prepare_start_theme();
    void install_page_script();
    void carry_start_replies();
    void forget_start_replies();
    Json start_hint() const;
    void load_interface();

    static constexpr std::size_t max_crash_reloads_per_minute = 5;

    GtkApplication* app_;
    const ShellContext& context_;
    bool automation_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitWebContext* web_context_ = nullptr;
    GtkCssProvider* background_css_ = nullptr;
    std::string view_background_;  // the colour last set, so a repeat costs nothing
    std::string window_background_;
    gboolean desktop_prefers_dark_ = FALSE;
    StartTheme start_theme_;
    // Command → reply, for the first load's page only (bridge_script).
    Json start_replies_ = Json::object();
    AssetScope asset_scope_;
    std::string bridge_token_;
    int exit_code_ = 0;
    std::optional<RestartPlan> restart_;

    std::mutex events_lock_;
    std::deque<std::pair<std::string, std::string>> pending_events_;  // name, payload JSON
    bool drain_scheduled_ = false;

    std::map<std::string, std::vector<int>> listeners_;  // main thread only
    int next_listener_id_ = 1;
    std::vector<std::chrono::steady_clock::time_point> crash_reloads_;  // main thread only

    // Last, so it goes first: its workers and tasks emit into the members above
    // until it has stopped them (stop() ends it earlier still).
    std::shared_ptr<Backend> backend_;
};

// The scheme handlers (schemes.cpp).
void serve_app_request(const ShellContext& context, WebKitURISchemeRequest* request);
void serve_asset_request(const AssetScope& scope, WebKitURISchemeRequest* request);

// The desktop's opener (opener.cpp).

// Theme and colour parsing, testable without a display.
Result<GdkRGBA> parse_background_color(const std::string& color);

}  // namespace corvanel
