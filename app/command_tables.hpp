// Each feature's command table, listed once in the dispatcher. Every command
// the interface may call is in the command contract, app/commands.json, with
// its group and argument keys; the tests hold each table to it.
#pragma once

#include "app/command_plumbing.hpp"

namespace corvanel {

CommandTable app_commands();       // app/commands/app_info.cpp
CommandTable settings_commands();  // app/commands/settings.cpp
CommandTable instance_commands();  // app/commands/instances.cpp
CommandTable update_commands();    // app/commands/update.cpp
CommandTable pack_commands();      // app/commands/packs.cpp
CommandTable options_commands();   // app/commands/options.cpp
CommandTable files_commands();     // app/commands/files.cpp
CommandTable studio_commands();    // app/commands/studio.cpp
CommandTable music_commands();     // app/commands/music.cpp
CommandTable media_commands();     // app/commands/media.cpp
CommandTable content_commands();   // app/commands/content.cpp
CommandTable backup_commands();    // app/commands/backups.cpp
CommandTable crash_commands();     // app/commands/crash.cpp
CommandTable game_commands();      // app/commands/game.cpp
CommandTable account_commands();   // app/commands/accounts.cpp
CommandTable install_commands();   // app/commands/installs.cpp
CommandTable server_commands();    // app/commands/servers.cpp
CommandTable skin_commands();      // app/commands/skins.cpp
CommandTable play_commands();      // app/commands/play.cpp
CommandTable online_commands();    // app/commands/online.cpp

}  // namespace corvanel
