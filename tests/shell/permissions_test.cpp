/*
 * Checks the table of grants that decides which plugin commands a page may call. A call passes
 * when its key is in the table and it comes from the local page of the window named there;
 * otherwise the caller gets an error naming the key. The tests pin the table's size and plugins,
 * then try granted keys, refused keys and wrong origins, and lastly the two helpers that recognise
 * command keys and match window labels.
 */
#include "shell/permissions.hpp"

#include <gtest/gtest.h>

#include <set>

namespace corvanel {
namespace {

// The first value says whether the page is local, the second is the label of its window.
const CallOrigin main_page{true, "main"};

TEST(Permissions, TableHoldsTheResolvedGrantOfTheMainWindow) {
    auto table = shell_permissions();
    // An exact count, so adding or removing a grant has to be matched here.
    EXPECT_EQ(table.size(), 97u);
    std::set<std::string> plugins;
    for (const auto& grant : table) {
        std::string key = grant.key;
        // Cuts the plugin's name out of the key: "plugin:" is 7 characters, and in
        // "plugin:dialog|open" the bar is at 13, so 6 characters from 7 on give "dialog".
        plugins.insert(key.substr(7, key.find('|') - 7));
        EXPECT_EQ(grant.context, GrantContext::local) << key;
        EXPECT_STREQ(grant.window, "main") << key;
    }
    EXPECT_EQ(plugins, (std::set<std::string>{"app", "dialog", "event", "image", "menu", "path", "resources", "tray",
                                              "webview", "window"}));
}

TEST(Permissions, WhatTheInterfaceCallsIsAllowed) {
    for (const char* key :
         {"plugin:dialog|open", "plugin:dialog|save", "plugin:window|set_theme", "plugin:window|set_background_color",
          "plugin:window|close", "plugin:event|listen", "plugin:event|unlisten", "plugin:window|is_maximized",
          "plugin:window|internal_toggle_maximize", "plugin:app|version", "plugin:path|join"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(check_shell_permission(shell_permissions(), key, main_page));
    }
}

TEST(Permissions, WindowChangesOpenerUpdaterAndMessageBoxesAreRefused) {
    // Keys are compared exactly: a trailing space or a capital W is enough to turn the granted
    // set_theme into a refused key.
    for (const char* key :
         {"plugin:dialog|message", "plugin:dialog|ask", "plugin:window|set_title", "plugin:window|set_size",
          "plugin:window|minimize", "plugin:window|hide", "plugin:window|create", "plugin:webview|create_webview",
          "plugin:opener|open_url", "plugin:opener|open_path", "plugin:opener|reveal_item_in_dir",
          "plugin:updater|check", "plugin:updater|install", "plugin:window|set_theme ", "plugin:Window|set_theme",
          "plugin:nothing|here"}) {
        SCOPED_TRACE(key);
        auto result = check_shell_permission(shell_permissions(), key, main_page);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text(), "Command " + std::string(key) + " not allowed by ACL");
    }
}

// Each call uses a granted key and changes one part of the origin, so the refusal can come only
// from that part.
TEST(Permissions, GrantsHoldOnlyForTheLocalPageOfTheMainWindow) {
    EXPECT_FALSE(check_shell_permission(shell_permissions(), "plugin:dialog|open", CallOrigin{false, "main"}));
    EXPECT_FALSE(check_shell_permission(shell_permissions(), "plugin:dialog|open", CallOrigin{true, "second"}));
    EXPECT_FALSE(check_shell_permission(shell_permissions(), "plugin:dialog|open", CallOrigin{true, ""}));
}

TEST(Permissions, OnlyPluginKeysAreShellCommands) {
    EXPECT_TRUE(is_shell_command("plugin:dialog|open"));
    EXPECT_FALSE(is_shell_command("app_info"));
    // The word alone is not enough; the key here lacks the colon and the command after it.
    EXPECT_FALSE(is_shell_command("plugin"));
}

TEST(Permissions, WindowPatternsMatchWholeLabels) {
    EXPECT_TRUE(window_label_matches("main", "main"));
    EXPECT_FALSE(window_label_matches("main", "main2"));
    EXPECT_FALSE(window_label_matches("main", "mai"));
    EXPECT_TRUE(window_label_matches("*", "anything"));
    EXPECT_TRUE(window_label_matches("ma*", "main"));
    // A star in the middle does not drop what follows it: the label must still end in "n", and
    // "mainx" does not.
    EXPECT_FALSE(window_label_matches("ma*n", "mainx"));
}

}  // namespace
}  // namespace corvanel
