// Build-time generator: turns the shell configuration (identity, window,
// content-security policy, updater block, window icon) and the permission grant
// of the main window into constant C++ data. The grant is resolved here, against
// the plugins' permission catalogue, so at run time the shell only looks keys up.
//
//   corvanel_embed_config <shell.json> <permissions.json> <capability.json> <icon.rgba> <out.cpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "tools/generated_file.hpp"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string quoted(const std::string& text) { return Json(text).dump(); }

// A permission name "core:window:allow-set-theme" → plugin "core:window", "set_theme".
struct Permission {
    std::string plugin;
    std::string name;
};

Permission split(const std::string& id) {
    auto colon = id.rfind(':');
    if (colon == std::string::npos) throw std::runtime_error("bad permission " + id);
    return {id.substr(0, colon), id.substr(colon + 1)};
}

std::string command_key(const std::string& plugin, const std::string& command) {
    std::string short_name = plugin.rfind("core:", 0) == 0 ? plugin.substr(5) : plugin;
    return "plugin:" + short_name + "|" + command;
}

void resolve(const Json& catalogue, const std::string& id, std::set<std::string>& keys, int depth = 0) {
    if (depth > 8) throw std::runtime_error("permission sets nest too deep at " + id);
    if (catalogue["sets"].contains(id)) {
        for (const auto& inner : catalogue["sets"][id]) resolve(catalogue, inner.get<std::string>(), keys, depth + 1);
        return;
    }
    auto [plugin, name] = split(id);
    if (!catalogue["plugins"].contains(plugin)) throw std::runtime_error("unknown plugin in " + id);
    const auto& entry = catalogue["plugins"][plugin];
    if (name == "default") {
        for (const auto& command : entry["default"]) keys.insert(command_key(plugin, command.get<std::string>()));
        return;
    }
    if (name.rfind("allow-", 0) != 0) throw std::runtime_error("only allow- permissions are granted: " + id);
    std::string command = name.substr(6);
    std::replace(command.begin(), command.end(), '-', '_');
    const auto& commands = entry["commands"];
    if (std::find(commands.begin(), commands.end(), Json(command)) == commands.end())
        throw std::runtime_error("no command " + command + " in plugin " + plugin);
    keys.insert(command_key(plugin, command));
}

std::string csp_text(const Json& directives) {
    std::string out;
    for (const auto& directive : directives) {
        if (!out.empty()) out += "; ";
        out += directive[0].get<std::string>();
        for (const auto& source : directive[1]) {
            // A host setting may hold several sources separated by spaces; an empty one adds nothing.
            std::istringstream words(source.get<std::string>());
            for (std::string word; words >> word;) out += " " + word;
        }
    }
    return out;
}

std::string flag(const Json& window, const char* key) { return window.at(key).get<bool>() ? "true" : "false"; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::cerr << "usage: corvanel_embed_config <shell.json> <permissions.json> <capability.json> <icon.rgba> "
                     "<out.cpp>\n";
        return 2;
    }
    try {
        Json config = Json::parse(read_all(argv[1]));
        Json catalogue = Json::parse(read_all(argv[2]));
        Json capability = Json::parse(read_all(argv[3]));
        std::string icon = read_all(argv[4]);
        if (icon.size() != 32 * 32 * 4) throw std::runtime_error("the window icon must be 32x32 RGBA");

        std::set<std::string> keys;
        for (const auto& id : capability["permissions"]) resolve(catalogue, id.get<std::string>(), keys);
        if (capability["windows"].size() != 1) throw std::runtime_error("the grant names exactly one window");
        std::string window_pattern = capability["windows"][0].get<std::string>();
        std::string grant_context = capability.value("local", true) ? "GrantContext::local" : "GrantContext::remote";

        const auto& id = config["identity"];
        const auto& w = config["window"];
        std::ostringstream out;
        out << "// Generated from config/ at build time; do not edit.\n"
            << "#include \"shell/permissions.hpp\"\n#include \"shell/shell_config.hpp\"\n\nnamespace corvanel {\n\n"
            << "const ShellConfig shell_config = {\n"
            << "    " << quoted(id["product_name"]) << ",\n"
            << "    " << quoted(id["version"]) << ",\n"
            << "    " << quoted(id["identifier"]) << ",\n"
            << "    " << quoted(id["description"]) << ",\n"
            << "    " << quoted(id["package_name"]) << ",\n"
            << "    {" << quoted(w["label"]) << ", " << quoted(w["url"]) << ", " << quoted(w["title"]) << ", "
            << w["width"] << ", " << w["height"] << ", " << w["min_width"] << ", " << w["min_height"] << ", "
            << flag(w, "center") << ", " << quoted(w["theme"]) << ", " << quoted(w["background_color"]) << ", "
            << quoted(w["additional_browser_args"]) << ", " << flag(w, "drag_drop_enabled") << ", "
            << flag(w, "resizable") << ", " << flag(w, "decorations") << ", " << flag(w, "visible") << ", "
            << flag(w, "focus") << ", " << flag(w, "incognito") << ", " << flag(w, "zoom_hotkeys_enabled") << "},\n"
            << "    " << quoted(csp_text(config["security"]["csp"])) << ",\n"
            << "    " << quoted(config["plugins"]["updater"].dump()) << ",\n"
            << "    " << (config["security"]["asset_protocol"]["enable"].get<bool>() ? "true" : "false") << ",\n"
            << "};\n\n";

        out << "const PermissionGrant permission_table[] = {\n";
        for (const auto& key : keys)
            out << "    {" << quoted(key) << ", " << grant_context << ", " << quoted(window_pattern) << "},\n";
        out << "};\nconst std::size_t permission_table_size = " << keys.size() << ";\n\n";

        out << "const unsigned char window_icon_rgba[] = {";
        for (size_t i = 0; i < icon.size(); ++i) {
            if (i % 24 == 0) out << "\n    ";
            out << static_cast<int>(static_cast<unsigned char>(icon[i])) << ",";
        }
        out << "\n};\n\n}  // namespace corvanel\n";

        corvanel::tools::write_generated(argv[5], out.str());
    } catch (const std::exception& e) {
        std::cerr << "corvanel_embed_config: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
