/*
 * Keeps the record of which source each style slot takes its look from, and turns that record into
 * JSON and back. The codec picks the variant by its "kind" tag, while the check of look words,
 * colours and pack file names is a separate step that decoding does not run. Changing a choice
 * goes through check, lock, read, edit and atomic write in that order, and an unusable studio.json
 * is moved aside before a new one takes its name. Plain loading takes no lock and moves nothing.
 */
#include "core/studio/source.hpp"

#include <charconv>
#include <mutex>
#include <system_error>

#include "core/studio/slots.hpp"
#include "core/support/files.hpp"
#include "core/support/system.hpp"
#include "core/support/text.hpp"

namespace corvanel {

namespace {

constexpr const char* choices_file = "studio.json";

// One read-change-write of studio.json at a time, whichever thread asks.
std::mutex choices_lock;

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_look_word(std::string_view word) { return word == "clear" || word == "small" || word == "low"; }

// Cuts one word off the front per round: "clear low" passes as "clear", then "low". An empty look,
// a double space or a space at either end leaves an empty word, which fails. "plain" passes only
// on its own, and a repeated word is accepted.
bool is_valid_look(std::string_view look) {
    if (look == "plain") return true;
    for (;;) {
        auto space = look.find(' ');
        if (!is_look_word(look.substr(0, space))) return false;
        if (space == std::string_view::npos) return true;
        look.remove_prefix(space + 1);
    }
}

// The pretty form studio.json is written in.
Result<std::string> write_studio_choices(const StudioChoices& choices) { return write_json_pretty(choices); }

}  // namespace

// Scans all members for the tag rather than stopping at the first, so that a second "kind" is an
// error instead of being silently ignored. The chosen record is then read from the same node, with
// the tag still among its members.
Status JsonCodec<Source>::read(const JsonNode& node, Source& out) {
    if (node.kind != JsonNode::Kind::object) return invalid_type(node, "internally tagged enum Source");
    const JsonNode* kind = nullptr;
    for (std::size_t m = 0; m < node.members.size(); ++m) {
        if (node.members[m].first != "kind") continue;
        if (kind) {
            // The key positions may be fewer than the members, so a missing one falls back to a
            // default position instead of reading past the end.
            JsonPos pos = m < node.member_key_pos.size() ? node.member_key_pos[m] : JsonPos{};
            return fail("duplicate field `kind`" + position_suffix(pos));
        }
        kind = &node.members[m].second;
    }
    if (!kind) return fail("missing field `kind`" + position_suffix(node.end_pos));
    if (kind->kind != JsonNode::Kind::string) return invalid_type(*kind, "variant identifier");
    if (kind->text == "own") {
        out.value = TRY(read_json_node<OwnSource>(node));
    } else if (kind->text == "pack") {
        out.value = TRY(read_json_node<PackSource>(node));
    } else {
        return fail("unknown variant `" + kind->text + "`, expected `own` or `pack`" + position_suffix(kind->pos));
    }
    return {};
}

Result<Json> JsonCodec<Source>::write(const Source& source) {
    Json out = Json::object();
    if (auto* own = std::get_if<OwnSource>(&source.value)) {
        out["kind"] = "own";
        out.update(TRY(to_json_value(*own)));
    } else {
        out["kind"] = "pack";
        out.update(TRY(to_json_value(std::get<PackSource>(source.value))));
    }
    return out;
}

// "#1a2B3c" loses its "#" and gives 0x1a, 0x2B and 0x3c, that is 26, 43 and 60. The digits are
// checked before the conversion, so from_chars cannot fail here, and two hex digits stay within
// 255.
Result<Colour> parse_colour(std::string_view text) {
    std::string_view digits = text;
    if (starts_with(digits, "#")) digits.remove_prefix(1);
    bool ok = digits.size() == 6;
    for (char c : digits) ok = ok && is_hex(c);
    if (!ok) return fail("not a colour: " + std::string(text));
    auto byte = [&](std::size_t at) {
        unsigned value = 0;
        std::from_chars(digits.data() + at, digits.data() + at + 2, value, 16);
        return std::uint8_t(value);
    };
    return Colour{byte(0), byte(2), byte(4)};
}

// A pack's file name must be exactly 40 hex digits of either case, which leaves no room for a
// slash or a dot when it becomes part of a path.
Status check_studio_source(const Source& source) {
    if (auto* pack = std::get_if<PackSource>(&source.value)) {
        bool ok = pack->file.size() == 40;
        for (char c : pack->file) ok = ok && is_hex(c);
        if (!ok) return fail("not a pack file name");
        return {};
    }
    const auto& own = std::get<OwnSource>(source.value);
    if (!is_valid_look(own.look)) return fail("unknown look \"" + own.look + "\"");
    if (own.colour) TRY(parse_colour(*own.colour));
    return {};
}

// Values are not checked here: a look or colour edited by hand comes through as it stands in the
// file.
StudioChoices load_studio_choices(const fs::path& data_dir) {
    auto bytes = read_file(data_dir / choices_file);
    if (!bytes) return {};
    auto choices = read_json_text<StudioChoices>(*bytes);
    return choices ? std::move(*choices) : StudioChoices{};
}

Result<StudioChoices> choose_studio_source(const fs::path& data_dir, std::string_view slot,
                                           const std::optional<Source>& source) {
    // Both checks come before the lock and the file, so a bad slot or source leaves studio.json
    // untouched.
    TRY(resolve_style_slot(slot));
    if (source) TRY(check_studio_source(*source));

    std::lock_guard lock(choices_lock);
    fs::path path = data_dir / choices_file;
    StudioChoices choices;
    if (auto bytes = read_file(path)) {
        auto read = read_json_text<StudioChoices>(*bytes);
        if (read) {
            choices = std::move(*read);
        } else {
            // From here the choices start empty, and the new file will hold at most this one slot.
            // If the move fails, returning now keeps the write below from replacing the old file.
            std::error_code ec;
            fs::rename(path, data_dir / ("studio.json.damaged-" + std::to_string(now_ms())), ec);
            if (ec) return fail(io_error("move", path, ec));
        }
    } else {
        // Exists but unreadable (permissions, a folder): keep it rather than lose it.
        std::error_code ec;
        // Looks at the link itself, so a link whose target is gone is also moved aside. A file
        // that is simply missing skips this and starts from no choices.
        if (fs::exists(fs::symlink_status(path, ec))) {
            fs::rename(path, data_dir / ("studio.json.damaged-" + std::to_string(now_ms())), ec);
            if (ec) return fail(io_error("move", path, ec));
        }
    }

    if (source) {
        choices.insert_or_assign(std::string(slot), *source);
    } else {
        // Clearing a slot that has no choice changes nothing in the map, but the file is still
        // written.
        choices.erase(std::string(slot));
    }
    TRY(create_dirs(data_dir));
    auto text = TRY(write_studio_choices(choices));
    TRY(write_file_atomic(path, text));
    return choices;
}

}  // namespace corvanel
