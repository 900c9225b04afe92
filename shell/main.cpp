#include "app/setup.hpp"
#include "core/support/memory_policy.hpp"
#include "core/support/system.hpp"
#include "shell/run.hpp"

int main() {
    // The start instant, before anything else runs: app_ready measures from it.
    corvanel::set_process_start_instant(corvanel::program_start());
    // Before any thread starts, so every arena follows it.
    corvanel::apply_memory_policy();
    corvanel::raise_descriptor_limit();
    return corvanel::run();
}
