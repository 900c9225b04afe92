// The shell's own commands that the page calls: file dialogs, the window's theme
// hint, background colour and close, and event subscriptions.
#include "shell/shell_commands.hpp"

#include <string>

#include "shell/gtk_shell.hpp"

namespace corvanel {

namespace {

// Turns the page's filter list, entries with a "name" and an "extensions" array, into the
// chooser's filters. Malformed entries and extensions are skipped instead of failing the dialog,
// and a missing name becomes empty text.
void add_filters(GtkFileChooser* chooser, const Json& filters) {
    if (!filters.is_array()) return;
    for (const auto& entry : filters) {
        if (!entry.is_object() || !entry.contains("extensions") || !entry["extensions"].is_array()) continue;
        auto* filter = gtk_file_filter_new();
        std::string name = entry.contains("name") && entry["name"].is_string() ? entry["name"].get<std::string>() : "";
        gtk_file_filter_set_name(filter, name.c_str());
        for (const auto& extension : entry["extensions"]) {
            if (!extension.is_string()) continue;
            std::string ext = extension;
            // A lone star means all files; "*.*" would leave out names without a dot.
            if (ext == "*") {
                gtk_file_filter_add_pattern(filter, "*");
                continue;
            }
            // Patterns match case-sensitively; take both spellings of every letter.
            std::string pattern = "*.";
            // For example "mp4" becomes "*.[mM][pP]4". The byte is taken as unsigned because
            // isalpha and its kin are undefined for negative values, which non-ASCII bytes could
            // give.
            for (unsigned char c : ext) {
                if (std::isalpha(c)) {
                    pattern += '[';
                    pattern += static_cast<char>(std::tolower(c));
                    pattern += static_cast<char>(std::toupper(c));
                    pattern += ']';
                } else {
                    pattern += static_cast<char>(c);
                }
            }
            gtk_file_filter_add_pattern(filter, pattern.c_str());
        }
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

// What the response handler needs after the dialog method has returned: the call to answer and the
// shape of that answer. Made with new by open_dialog and save_dialog, freed by on_dialog_response.
struct DialogRun {
    std::shared_ptr<PageCall> call;
    bool multiple = false;
};

// Answers the page and ends both the run and the dialog, so it may run only once per dialog.
// Anything but an accept, such as cancel, resolves to null and is not an error. With multiple set
// the reply is an array even for one file; otherwise it is a plain string.
void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<DialogRun> run(static_cast<DialogRun*>(data));
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    Json reply = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(chooser);
        Json paths = Json::array();
        for (GSList* item = files; item; item = item->next) paths.push_back(static_cast<const char*>(item->data));
        g_slist_free_full(files, g_free);
        if (run->multiple) {
            reply = paths;
        } else if (!paths.empty()) {
            reply = paths[0];
        }
    }
    run->call->resolve(reply);
    // Drops the reference the dialog method got at creation and left for this handler; releasing
    // it earlier could destroy the dialog while it is showing.
    g_object_unref(dialog);
}

bool option_flag(const Json& options, const char* key, bool fallback) {
    return options.contains(key) && options[key].is_boolean() ? options[key].get<bool>() : fallback;
}

}  // namespace

// Takes only "#" with six or eight hex digits, and only if GDK parses it too; names and rgb()
// forms are refused. set_background_color depends on this, since it pastes the text into a
// stylesheet. The size test comes first, so an empty string is not indexed.
Result<GdkRGBA> parse_background_color(const std::string& color) {
    GdkRGBA rgba{};
    bool hex_form = (color.size() == 7 || color.size() == 9) && color[0] == '#' &&
                    color.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos;
    if (!hex_form || !gdk_rgba_parse(&rgba, color.c_str())) return fail("not a colour: " + color);
    return rgba;
}

namespace {

using CallPtr = std::shared_ptr<PageCall>;

// An optional argument as sent, or null when it was left out.
Json arg_or_null(const Json& args, std::string_view key) {
    auto it = args.find(key);
    return it == args.end() ? Json() : *it;
}

// Dialog options that are not an object are none, as when left out.
Json dialog_options(const Json& args) {
    Json options = arg_or_null(args, "options");
    return options.is_object() ? options : Json::object();
}

void answer_status(PageCall& call, Status status) {
    if (status) {
        call.resolve(nullptr);
    } else {
        call.reject(status.error().text());
    }
}

// Serves both emit and emit_to, so a target named by the page is not read. at() finds the event
// because check_shell_args has already required a string there.
void emit_from_page(GtkShell& shell, const Json& args, CallPtr call) {
    shell.emit(args.at("event").get<std::string>(), arg_or_null(args, "payload"));
    call->resolve(nullptr);
}

// The table is built on the first call and lives until exit, so pointers and spans into it stay
// valid. In an argument's entry, true marks it optional. Handlers read required arguments without
// checking because call_shell_command has run check_shell_args by then.
const std::vector<ShellCommand>& commands() {
    static const std::vector<ShellCommand> table = {
        {"plugin:dialog|open",
         {{"options", ShellArgType::object, true}},
         "open needs its options as an object",
         [](GtkShell& shell, const Json& args, CallPtr call) { shell.open_dialog(dialog_options(args), call); }},
        {"plugin:dialog|save",
         {{"options", ShellArgType::object, true}},
         "save needs its options as an object",
         [](GtkShell& shell, const Json& args, CallPtr call) { shell.save_dialog(dialog_options(args), call); }},
        {"plugin:window|set_theme",
         {{"theme", ShellArgType::string, true}},
         "set_theme needs \"dark\", \"light\" or null",
         [](GtkShell& shell, const Json& args, CallPtr call) {
             answer_status(*call, shell.set_theme(arg_or_null(args, "theme")));
         }},
        {"plugin:window|set_background_color",
         {{"color", ShellArgType::string}},
         "set_background_color needs a colour",
         [](GtkShell& shell, const Json& args, CallPtr call) {
             answer_status(*call, shell.set_background_color(args.at("color").get<std::string>()));
         }},
        {"plugin:window|close",
         {},
         "",
         [](GtkShell& shell, const Json&, CallPtr call) {
             // Answered before closing, since the page that awaits the reply goes with the window.
             // The window is tested inside the task because it may be gone by the time that runs.
             call->resolve(nullptr);
             shell.run_on_main([&shell] {
                 if (shell.window()) gtk_window_close(shell.window());
             });
         }},
        {"plugin:window|title",
         {},
         "",
         [](GtkShell& shell, const Json&, CallPtr call) {
             call->resolve(shell.window() ? gtk_window_get_title(shell.window()) : "");
         }},
        {"plugin:window|is_visible",
         {},
         "",
         [](GtkShell& shell, const Json&, CallPtr call) {
             // Without a window this and the two queries below answer false.
             call->resolve(shell.window() && gtk_widget_get_visible(GTK_WIDGET(shell.window())));
         }},
        {"plugin:window|is_focused",
         {},
         "",
         [](GtkShell& shell, const Json&, CallPtr call) {
             call->resolve(shell.window() && gtk_window_is_active(shell.window()));
         }},
        {"plugin:window|is_maximized",
         {},
         "",
         [](GtkShell& shell, const Json&, CallPtr call) {
             call->resolve(shell.window() && gtk_window_is_maximized(shell.window()));
         }},
        {"plugin:event|listen",
         {{"event", ShellArgType::string}, {"target", ShellArgType::string, true}},
         "listen needs an event name",
         [](GtkShell& shell, const Json& args, CallPtr call) {
             call->resolve(shell.add_listener(args.at("event").get<std::string>()));
         }},
        {"plugin:event|unlisten",
         {{"event", ShellArgType::string}, {"eventId", ShellArgType::integer}},
         "unlisten needs an event name and its id",
         [](GtkShell& shell, const Json& args, CallPtr call) {
             shell.remove_listener(args.at("event").get<std::string>(), args.at("eventId").get<int>());
             call->resolve(nullptr);
         }},
        {"plugin:event|emit",
         {{"event", ShellArgType::string}, {"payload", ShellArgType::any, true}},
         "emit needs an event name",
         emit_from_page},
        {"plugin:event|emit_to",
         {{"event", ShellArgType::string}, {"payload", ShellArgType::any, true}},
         "emit needs an event name",
         emit_from_page},
        {"plugin:app|name",
         {},
         "",
         [](GtkShell& shell, const Json&, CallPtr call) { call->resolve(shell.context().config->product_name); }},
        {"plugin:app|version",
         {},
         "",
         [](GtkShell& shell, const Json&, CallPtr call) { call->resolve(shell.context().config->version); }},
        {"plugin:app|identifier",
         {},
         "",
         [](GtkShell& shell, const Json&, CallPtr call) { call->resolve(shell.context().config->identifier); }},
    };
    return table;
}

// Checks the JSON type without converting: 3 is an integer, while 3.0 and "3" are not.
bool has_type(const Json& value, ShellArgType type) {
    switch (type) {
        case ShellArgType::string:
            return value.is_string();
        case ShellArgType::integer:
            return value.is_number_integer();
        case ShellArgType::object:
            return value.is_object();
        case ShellArgType::any:
            return true;
    }
    return false;
}

}  // namespace

std::span<const ShellCommand> shell_command_table() { return commands(); }

const ShellCommand* find_shell_command(std::string_view name) {
    for (const ShellCommand& command : commands())
        if (command.name == name) return &command;
    return nullptr;
}

// Null and a missing key count the same: fine for an optional argument, refused for a required
// one. Any other value must have the declared type, optional or not. So set_theme passes without a
// theme but fails with 5, and unlisten fails with eventId "3". Arguments that are not an object
// count as none, and keys the command does not declare are ignored.
Status check_shell_args(const ShellCommand& command, const Json& args) {
    for (const ShellArg& arg : command.args) {
        auto it = args.is_object() ? args.find(arg.key) : args.end();
        bool none = it == args.end() || it->is_null();
        if (none ? !arg.optional : !has_type(*it, arg.type)) return fail(std::string(command.refusal));
    }
    return {};
}

// Looks up, checks, then runs, so a handler starts only with arguments that fit its entry. The
// call moves to the handler, which must resolve or reject it, at once or, for dialogs, when the
// user responds.
void GtkShell::call_shell_command(const std::string& key, const Json& args, std::shared_ptr<PageCall> call) {
    const ShellCommand* command = find_shell_command(key);
    if (!command) return call->reject(unknown_command_error(key));
    if (auto fits = check_shell_args(*command, args); !fits) return call->reject(fits.error().text());
    command->handler(*this, args, std::move(call));
}

// Shows the dialog and returns without waiting; on_dialog_response answers the page later.
// Selecting several is the default, so a page that leaves "multiple" out gets an array.
void GtkShell::open_dialog(const Json& options, std::shared_ptr<PageCall> call) {
    bool directory = option_flag(options, "directory", false);
    bool multiple = option_flag(options, "multiple", true);
    std::string title = options.contains("title") && options["title"].is_string()
                            ? options["title"].get<std::string>()
                            : (directory ? "Open folder" : "Open");
    auto* dialog = gtk_file_chooser_native_new(
        title.c_str(), window_, directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
        nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    // Filters apply to files, so a folder chooser gets none. value() needs options to be an
    // object, which dialog_options ensures.
    if (!directory) add_filters(chooser, options.value("filters", Json::array()));
    if (options.contains("defaultPath") && options["defaultPath"].is_string()) {
        std::string start = options["defaultPath"];
        gtk_file_chooser_set_current_folder(chooser, start.c_str());
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    auto* run = new DialogRun{std::move(call), multiple};
    g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), run);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkShell::save_dialog(const Json& options, std::shared_ptr<PageCall> call) {
    std::string title =
        options.contains("title") && options["title"].is_string() ? options["title"].get<std::string>() : "Save";
    auto* dialog = gtk_file_chooser_native_new(title.c_str(), window_, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    add_filters(chooser, options.value("filters", Json::array()));
    if (options.contains("defaultPath") && options["defaultPath"].is_string()) {
        std::filesystem::path start = options["defaultPath"].get<std::string>();
        // Splits the path: "/music/mix.zip" opens "/music" with "mix.zip" filled in. A bare
        // "mix.zip" sets only the name, and "/music/" only the folder.
        if (start.is_absolute() && start.has_parent_path())
            gtk_file_chooser_set_current_folder(chooser, start.parent_path().c_str());
        if (start.has_filename()) gtk_file_chooser_set_current_name(chooser, start.filename().c_str());
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    auto* run = new DialogRun{std::move(call), false};
    g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), run);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// "dark" or "light" sets the hint; null returns to what the desktop asked for.
Status GtkShell::set_theme(const Json& theme) {
    // A null theme passes the branches below unchanged and so keeps the desktop's preference.
    gboolean dark = desktop_prefers_dark_;
    if (theme.is_string() && theme == "dark") {
        dark = TRUE;
    } else if (theme.is_string() && theme == "light") {
        dark = FALSE;
    } else if (!theme.is_null()) {
        // The replace handler keeps dump from throwing on invalid UTF-8 in the page's value.
        return fail("unknown theme " + theme.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    // Every set reloads and restyles the whole GTK theme, even to the same value.
    auto* settings = gtk_settings_get_default();
    gboolean current = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
    if (current != dark) g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
    return {};
}

// Like the hint, a colour is applied only when it changes: the view repaints and
// the window restyles on every set.
Status GtkShell::set_background_color(const std::string& color) {
    // Parsed first, so a bad colour returns its error before view or window changes.
    auto rgba = TRY(parse_background_color(color));
    // View and window remember their colours apart, as either may be absent: one that was missing
    // still takes the same colour on a later call.
    if (view_ && view_background_ != color) {
        webkit_web_view_set_background_color(view_, &rgba);
        view_background_ = color;
    }
    if (window_ && window_background_ != color) {
        window_background_ = color;
        // One provider is made and attached on first use, then reloaded with each new colour;
        // adding another each time would pile up rules on the window.
        if (!background_css_) {
            background_css_ = gtk_css_provider_new();
            gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)),
                                           GTK_STYLE_PROVIDER(background_css_),
                                           GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        }
        std::string css = "window { background-color: " + color + "; }";
        gtk_css_provider_load_from_data(background_css_, css.c_str(), -1, nullptr);
    }
    return {};
}

}  // namespace corvanel
