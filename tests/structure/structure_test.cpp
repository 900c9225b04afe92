/*
 * Runs check_tree over the checkout itself, which must draw no complaint, and over two small
 * fixture trees, which must draw exactly the listed ones. The first test guards the real layout,
 * the other two guard the checker. The fixture lists are compared as one joined string, so
 * wording, order and count all matter.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_paths.hpp"
#include "tests/structure/layout_rules.hpp"

namespace corvanel::structure {
namespace {

// Each line ends in a newline, the last one too, so an empty list gives an empty string and a
// failed comparison prints one complaint per row.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += line + "\n";
    return out;
}

TEST(Structure, TheTreeKeepsTheDocumentedOrder) {
    auto broken = check_tree(CORVANEL_SOURCE_DIR);
    EXPECT_TRUE(broken.empty()) << joined(broken);
}

// A small tree with one of each fault, so the check cannot pass by reading nothing.
TEST(Structure, APlantedFaultOfEachKindIsNamedByFileAndLine) {
    auto broken = check_tree(CORVANEL_STRUCTURE_FIXTURE);
    // The numbers are lines of the fixture's own files, so a line added above a planted fault
    // changes the text expected here. Order counts too: the two documents come first, then the
    // source files by path, app/ before bench/ before core/.
    EXPECT_EQ(
        joined(broken),
        joined({
            "docs/architecture.md:9: core/high/ may include core/top/, which is no core/ folder above it",
            "docs/architecture.md:11: core/gone/ is not in the tree",
            "core/stray/: missing from docs/architecture.md",
            "app/extra/: missing from docs/architecture.md",
            "README.md:5: the layout table does not name core/stray/",
            "README.md:5: the layout table does not name core/top/",
            "README.md:6: the layout table does not name app/extra/",
            "app/extra/extra.hpp:1: app/ never includes GTK (<gtk/gtk.h>)",
            "app/extra/extra.hpp:2: only app/dispatch.cpp and tests include app/commands/ (app/commands/play.hpp)",
            "app/extra/extra.hpp:3: app/ never includes shell/ (shell/window.hpp)",
            "bench/run.hpp:1: only app/dispatch.cpp and tests include app/commands/ (app/commands/play.hpp)",
            "core/high/high.hpp:2: core/ never includes GTK (<webkit2/webkit2.h>)",
            "core/high/high.hpp:3: core/ never includes app/ (app/state.hpp)",
            "core/low/low.hpp:2: core/low/ may not include core/high/high.hpp (docs/architecture.md:8)",
        }));
}

// app/'s rows are an order too: an include of a row further up, a file of app/
// itself without a row, and two names that include each other are each named.
TEST(Structure, APlantedFaultOfTheAppOrderIsNamed) {
    // The second fixture is a sibling folder of the first. CORVANEL_STRUCTURE_FIXTURE must not end
    // in a slash, or parent_path() would strip only that.
    auto broken = check_tree(std::filesystem::path(CORVANEL_STRUCTURE_FIXTURE).parent_path() / "app_fixture");
    EXPECT_EQ(joined(broken), joined({
                                  "docs/architecture.md:7: app/gone is not in the tree",
                                  "app/tasks: missing from docs/architecture.md",
                                  std::string("app/state.hpp:2: app/state may not include app/launch/launch.hpp ") +
                                      "(docs/architecture.md:6)",
                                  "app/launch/ and app/state include each other",
                                  "app/shell and app/state include each other",
                              }));
}

}  // namespace
}  // namespace corvanel::structure
