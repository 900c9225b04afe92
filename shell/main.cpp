#include "app/setup.hpp"
#include "shell/run.hpp"

int main() {
    // The start instant, before anything else runs: app_ready measures from it.
    corvanel::set_process_start_instant(corvanel::program_start());
    return corvanel::run();
}
