#include "app/command_plumbing.hpp"

#include "core/support/text.hpp"

namespace corvanel {

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

std::string missing_key_text(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string command_not_found_text(std::string_view name) { return "Command " + quoted_value(name) + " not found"; }

}  // namespace corvanel
