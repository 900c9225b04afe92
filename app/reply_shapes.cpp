#include "app/reply_shapes.hpp"

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatch.hpp"
#include "core/content/conflicts.hpp"
#include "core/content/contents.hpp"
#include "core/content/modrinth_records.hpp"
#include "core/content/updates.hpp"
#include "core/files/add_files.hpp"
#include "core/files/browser.hpp"
#include "core/files/cleaner.hpp"
#include "core/files/screenshots.hpp"
#include "core/game/java.hpp"
#include "core/game/version_list.hpp"
#include "core/options/compare.hpp"
#include "core/options/sources.hpp"
#include "core/options/transfer.hpp"
#include "core/support/record_shape.hpp"
#include "core/support/settings.hpp"

namespace corvanel {

namespace {

// The bodies that reply Json they wrote with the record writer, by the record
// they wrote it from; typed bodies say theirs through their binding.
const std::map<std::string_view, Json (*)()>& written_from_records() {
    static const std::map<std::string_view, Json (*)()> table = {
        {"get_settings", &json_shape<Settings>},
        {"list_files", &json_shape<std::vector<FileEntry>>},
        {"folder_summary", &json_shape<std::vector<FolderSummary>>},
        {"add_files", &json_shape<std::vector<AddedFile>>},
        {"list_screenshots", &json_shape<std::vector<ScreenshotEntry>>},
        {"storage_scan", &json_shape<StorageScan>},
        {"compare_settings", &json_shape<SettingsComparison>},
        {"transfer_settings", &json_shape<TransferResult>},
        {"settings_sources", &json_shape<std::vector<SettingsSource>>},
        {"list_content", &json_shape<std::vector<ContentItem>>},
        {"check_mods", &json_shape<std::vector<ModIssue>>},
        {"check_updates", &json_shape<std::vector<UpdateItem>>},
        {"search", &json_shape<SearchResult>},
        {"browse_search", &json_shape<SearchResult>},
        {"search_modpacks", &json_shape<SearchResult>},
        {"project_versions", &json_shape<std::vector<ProjectVersionRow>>},
        {"minecraft_versions", &json_shape<std::vector<VersionListEntry>>},
        {"java_runtimes", &json_shape<std::vector<JavaRuntime>>},
    };
    return table;
}

}  // namespace

Json reply_shapes() {
    std::map<std::string_view, Json> shapes;
    for (CommandTable table : command_tables()) {
        for (const CommandSpec& command : table) {
            auto written = written_from_records().find(command.name);
            if (command.body.reply_shape) {
                shapes[command.name] = command.body.reply_shape();
            } else if (written != written_from_records().end()) {
                shapes[command.name] = written->second();
            }
        }
    }
    Json replies = Json::object();
    for (auto& [name, shape] : shapes) replies[std::string(name)] = std::move(shape);
    return Json{{"replies", std::move(replies)}};
}

}  // namespace corvanel
