// The script the shell puts into the app origin's page before any of its own:
// window.__CORVANEL__ (docs/bridge.md), and the text a call's answer travels as.
// No display needed, so the tests run it in a bare script engine.
#pragma once

#include <cstddef>
#include <string>

#include "core/support/json_node.hpp"

namespace corvanel {

// The script reaches the page process whole and is compiled there before the
// page's first line runs; a long Library's list (megabytes at ten thousand
// instances) costs the start more that way than the page asking for it.
inline constexpr std::size_t start_reply_limit = 256 * 1024;

// The page-side bridge, with the per-run token that authenticates its calls.
// `start_theme` is the JSON {page, theme, background} of how the window opened:
// the page draws its first frame in that theme and knows what the window shows.
// `start_replies` maps a command to its reply (an object, empty for none): the
// page starts from these instead of asking, each handed out once. A reply whose
// text is over `start_reply_limit` is left out, and the page asks for it.
std::string bridge_script(const std::string& token, const std::string& start_theme, const Json& start_replies);

// {"ok": true, "value": value}: a call's answer when the command succeeded.
Json resolved_envelope(const Json& value);

// The JSON text an answer's envelope travels as, its keys in the order written;
// text that is not UTF-8 is replaced, never refused.
std::string envelope_text(const Json& envelope);

}  // namespace corvanel
