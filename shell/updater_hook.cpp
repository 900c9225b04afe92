#include "shell/updater_hook.hpp"

#include "shell/gtk_shell.hpp"

namespace corvanel {

void register_updater(GtkShell&) {}

std::string_view updater_settings_json() { return shell_config.updater_json; }

}  // namespace corvanel
