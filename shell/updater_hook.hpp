// The self-updater's place in the shell: registered at start-up after the
// opener. It has nothing to do at start; the back end builds an updater for each
// check from the configuration's "updater" block.
#pragma once

namespace corvanel {

class GtkShell;

void register_updater(GtkShell& shell);

}  // namespace corvanel
