/*
 * Gives start-up an updater step that leaves the shell untouched.
 */
#include "shell/updater_hook.hpp"

#include "shell/gtk_shell.hpp"

namespace corvanel {

void register_updater(GtkShell&) {}

}  // namespace corvanel
