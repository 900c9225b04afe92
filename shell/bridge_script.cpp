/*
 * Builds the script that gives the page its window.__CORVANEL__ object, and the JSON envelopes
 * that answer its calls. bridge_script wraps each start reply in the same envelope a live call
 * gets, then fills the placeholders of the script template. In the page, invoke sends the token
 * with each command and unpacks the envelope; listen registers through invoke, and _dispatch runs
 * the handlers stored for an event.
 */
#include "shell/bridge_script.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

namespace corvanel {

namespace {

// Installs itself once, and only on the corvanel: protocol. nestsTooDeep revisits an object only
// when it is reached at a deeper level, so shared objects cost little, and a cycle climbs until it
// hits maxDepth and is refused. listen stores a handler only after the back end has returned its
// id; the function it returns finds no entry on a second call and does nothing. _dispatch loops
// over a copy of the list, so a handler may remove itself meanwhile, and one that throws does not
// stop the rest.
constexpr const char* bridge_source = R"JS((() => {
  if (location.protocol !== 'corvanel:' || window.__CORVANEL__) return;
  const token = '@TOKEN@';
  const channel = window.webkit.messageHandlers.ipc;
  const handlers = new Map();

  // A failure's message and string form are the system's text, which the page
  // shows behind Details; its kind ("offline", "rate_limited", "other", ...) is
  // what callers tell failures apart by and the page words for the player, with
  // the service's own words (said) and the wait it asked for (wait_s) where known.
  class CommandFailure extends Error {
    constructor(message, kind, said, waitS) {
      super(message);
      this.name = 'CommandFailure';
      this.kind = kind;
      if (said) this.said = said;
      if (typeof waitS === 'number') this.wait_s = waitS;
    }
    toString() {
      return this.message;
    }
  }

  // The back end reads no deeper than this; deeper arguments would only reach
  // WebKit's serialiser, which some tens of thousands of levels crash.
  const maxDepth = @MAX_DEPTH@;
  function nestsTooDeep(value) {
    const checked = new Map();  // object -> the deepest level it passed at
    const visit = (item, depth) => {
      if (item === null || typeof item !== 'object' || ArrayBuffer.isView(item)) return false;
      if (depth >= maxDepth) return true;
      if ((checked.get(item) ?? 0) >= depth) return false;
      checked.set(item, depth);
      return Object.values(item).some((inner) => visit(inner, depth + 1));
    };
    return visit(value, 1);
  }

  async function invoke(cmd, args = {}) {
    args = args ?? {};
    if (nestsTooDeep(args))
      throw new CommandFailure('recursion limit exceeded in the arguments of ' + String(cmd), 'other');
    const text = await channel.postMessage({ token, cmd: String(cmd), args });
    const answer = typeof text === 'string' ? JSON.parse(text) : null;
    if (answer && answer.ok) return answer.value;
    if (!answer) throw new CommandFailure('no answer from the shell', 'other');
    throw new CommandFailure(String(answer.error), answer.kind ?? 'other', answer.said, answer.wait_s);
  }

  async function listen(event, handler) {
    const eventId = await invoke('plugin:event|listen', { event, target: 'main' });
    if (!handlers.has(event)) handlers.set(event, []);
    handlers.get(event).push({ eventId, handler });
    return async () => {
      const list = handlers.get(event) ?? [];
      const at = list.findIndex((entry) => entry.eventId === eventId);
      if (at < 0) return;
      list.splice(at, 1);
      await invoke('plugin:event|unlisten', { event, eventId });
    };
  }

  function _dispatch(event, payload) {
    for (const { handler } of [...(handlers.get(event) ?? [])]) {
      try {
        handler(payload);
      } catch (error) {
        console.error(error);
      }
    }
  }

  const assetUrl = (path) => 'asset://localhost/' + encodeURIComponent(path);

  // The replies the first screen needs, asked while this page loaded: each the text
  // its call would have been answered with. Each is handed out once, as { value };
  // after that, and for any other command, null: the page asks the back end.
  const startReplies = new Map(Object.entries(@START_REPLIES@));
  function takeStartReply(cmd) {
    const text = startReplies.get(String(cmd));
    if (text === undefined) return null;
    startReplies.delete(String(cmd));
    return { value: JSON.parse(text).value };
  }

  Object.defineProperty(window, '__CORVANEL__', {
    value: Object.freeze({
      invoke,
      listen,
      _dispatch,
      assetUrl,
      startTheme: Object.freeze(@START_THEME@),
      takeStartReply,
    }),
    writable: false,
    configurable: false,
  });
})();)JS";

// A JSON value as a script literal: ASCII only, so no U+2028 or U+2029 (line ends
// to older script parsers) reaches the source, and no "</", which would end a
// script inside a page. Both escapes read back as the same text.
std::string script_literal(const Json& value) {
    // The true asks for ASCII output; replace turns invalid UTF-8 into U+FFFD where dump would
    // otherwise throw.
    std::string text = value.dump(-1, ' ', true, Json::error_handler_t::replace);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "</script>" becomes "<\/script>", which a script string reads as the same text.
        if (text[i] == '/' && i > 0 && text[i - 1] == '<') out += '\\';
        out += text[i];
    }
    return out;
}

}  // namespace

// Only the replies are escaped here. The token lands between single quotes and start_theme stands
// as an expression, so both must already be valid script text in those places.
std::string bridge_script(const std::string& token, const std::string& start_theme, const Json& start_replies) {
    Json texts = Json::object();
    for (const auto& [command, value] : start_replies.items()) {
        // Each reply is kept as text inside the JSON object, so it is encoded twice;
        // takeStartReply parses the inner text when it is asked for.
        std::string text = envelope_text(resolved_envelope(value));
        // A longer reply is left out, not cut: takeStartReply then returns null and the page asks
        // the back end.
        if (text.size() <= start_reply_limit) texts[command] = std::move(text);
    }
    const std::pair<std::string_view, std::string> fills[] = {
        {"@TOKEN@", token},
        {"@MAX_DEPTH@", std::to_string(json_max_depth)},
        {"@START_THEME@", start_theme},
        {"@START_REPLIES@", script_literal(texts)},
    };
    // One pass over the template, so a filled-in value (a player's instance name)
    // is never searched for the next placeholder.
    std::string_view source = bridge_source;
    std::string script;
    std::size_t at = 0;
    // Copies the text before each "@", then the value of the placeholder starting there. For
    // '@TOKEN@' the search resumes seven characters on, at the closing quote.
    for (std::size_t mark; (mark = source.find('@', at)) != std::string_view::npos;) {
        script.append(source, at, mark - at);
        auto fill =
            std::ranges::find_if(fills, [&](const auto& f) { return source.substr(mark).starts_with(f.first); });
        if (fill == std::end(fills)) {
            // An "@" that starts no placeholder is kept as it is, and the search moves one
            // character on so the loop cannot stall.
            script += '@';
            at = mark + 1;
            continue;
        }
        script += fill->second;
        at = mark + fill->first.size();
    }
    // The text after the last "@", or the whole template if it had none.
    script.append(source.substr(at));
    return script;
}

// invoke tests ok first and hands value to the caller.
Json resolved_envelope(const Json& value) { return Json{{"ok", true}, {"value", value}}; }

std::string envelope_text(const Json& envelope) {
    // Non-ASCII characters stay as UTF-8 here, since this text is parsed as JSON; script_literal
    // escapes them when it goes into a script. Invalid bytes are replaced, so a bad string cannot
    // make an answer throw.
    return envelope.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace corvanel
