// The program to start once the main loop has ended: an installed update puts
// it on App, and the exit path hands it to the shell (see app/update/install.hpp).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace corvanel {

struct RestartPlan {
    std::filesystem::path program;
    std::vector<std::string> args;  // without the program name
};

}  // namespace corvanel
