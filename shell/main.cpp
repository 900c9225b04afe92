#include "shell/run.hpp"

int main() {
    // Take the start instant before anything else runs.
    corvanel::program_start();
    return corvanel::run();
}
