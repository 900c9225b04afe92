// Writes the settings defaults the interface starts from, from the back end's
// own settings table, so the two cannot drift:
//   corvanel_default_settings <ui/src/lib/stores/default-settings.json>
#include <cstdio>
#include <string>

#include "core/support/files.hpp"
#include "core/support/settings.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: corvanel_default_settings <output.json>\n");
        return 2;
    }
    auto text = corvanel::write_json_pretty(corvanel::default_settings());
    if (!text) {
        std::fprintf(stderr, "default settings: %s\n", text.error().text().c_str());
        return 1;
    }
    auto written = corvanel::write_file_replace(argv[1], *text + "\n");
    if (!written) {
        std::fprintf(stderr, "%s\n", written.error().text().c_str());
        return 1;
    }
    return 0;
}
