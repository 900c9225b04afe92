#include "core/launch/crash_rules.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <initializer_list>

#include "core/content/versions.hpp"
#include "core/support/text.hpp"

namespace corvanel {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// A window of a rule counts this many lines, the line it starts at included.
constexpr int window_lines = 40;

// The texts whose first place in the text the rules start from.
enum class Trigger : std::size_t {
    jvm_cfg,
    incompatible_found,
    incompatible_set,
    errors_found,
    required_mod,
    duplicate_versions,
    from_mod,
    provided_by,
    out_of_memory,
    class_version,
    glfw_65542,
    pixel_format,
    no_opengl,
    access_violation,
    fatal_error,
    suspected_mod,
    exception,
    error_colon,
    count,
};

constexpr std::size_t trigger_count = static_cast<std::size_t>(Trigger::count);

constexpr std::array<std::string_view, trigger_count> trigger_texts = {
    "jvm.cfg",
    "Incompatible mods found!",
    "Mod resolution encountered an incompatible mod set",
    "Errors were found!",
    "Could not find required mod: ",
    "Duplicate versions for mod ID '",
    "from mod ",
    "provided by '",
    "java.lang.OutOfMemoryError",
    "UnsupportedClassVersionError",
    "GLFW error 65542",
    "Pixel format not accelerated",
    "The driver does not appear to support OpenGL",
    "EXCEPTION_ACCESS_VIOLATION",
    "A fatal error has been detected by the Java Runtime Environment",
    "Suspected Mod",
    "Exception",
    "Error:",
};

constexpr std::size_t at(Trigger t) { return static_cast<std::size_t>(t); }

// Blocks small enough to stay in the processor's cache while every trigger is
// looked for in them.
constexpr std::size_t scan_block = 64 * 1024;

// The text and its lines, found on demand. The first place of every trigger is
// found in one pass over the text, block by block, so a large report is read
// from memory once rather than once a trigger; only a hit is widened to its
// line, and nothing is copied.
class Lines {
public:
    explicit Lines(std::string_view text) : text_(text) {
        first_.fill(npos);
        std::size_t left = trigger_count;
        for (std::size_t block = 0; block < text_.size() && left > 0; block += scan_block) {
            for (std::size_t t = 0; t < trigger_count; ++t) {
                if (first_[t] != npos) continue;
                std::string_view needle = trigger_texts[t];
                // Overlapping the next block by the needle's length, so a hit
                // across the border is seen; it counts in the block it starts in.
                std::size_t hit = text_.substr(block, scan_block + needle.size() - 1).find(needle);
                if (hit != npos && hit < scan_block) first_[t] = block + hit, --left;
            }
        }
    }

    std::string_view whole() const { return text_; }
    bool contains(std::string_view needle) const { return text_.find(needle) != npos; }
    bool contains(Trigger trigger) const { return first_[at(trigger)] != npos; }

    // Where the line holding byte `at` starts.
    std::size_t start_of(std::size_t at) const {
        std::size_t feed = at == 0 ? npos : text_.rfind('\n', at - 1);
        return feed == npos ? 0 : feed + 1;
    }

    // The line starting at `start`, without its line feed or the carriage
    // return before it; `next` is where the following line starts, or npos
    // when this is the last line.
    std::string_view line_from(std::size_t start, std::size_t& next) const {
        std::size_t feed = text_.find('\n', start);
        std::size_t end = feed == npos ? text_.size() : feed;
        next = feed == npos || feed + 1 >= text_.size() ? npos : feed + 1;
        if (feed != npos && end > start && text_[end - 1] == '\r') --end;
        return text_.substr(start, end - start);
    }

    // The first place of any of the triggers, or npos.
    std::size_t first_of(std::initializer_list<Trigger> triggers) const {
        std::size_t best = npos;
        for (Trigger t : triggers) best = std::min(best, first_[at(t)]);
        return best;
    }

    // Calls `visit` with each line holding the trigger, in order, once per
    // line, until it returns true.
    template <class Visit>
    void each_line_with(Trigger trigger, Visit visit) const {
        std::size_t hit = first_[at(trigger)];
        while (hit != npos) {
            std::size_t next;
            std::string_view line = line_from(start_of(hit), next);
            if (visit(line)) return;
            hit = next == npos ? npos : text_.find(trigger_texts[at(trigger)], next);
        }
    }

    // Calls `visit` with the line starting at `start` and the ones after it,
    // `count` lines at most, until it returns true.
    template <class Visit>
    void each_line_of_window(std::size_t start, int count, Visit visit) const {
        std::size_t at = start;
        for (int i = 0; i < count && at != npos; ++i) {
            std::size_t next;
            std::string_view line = line_from(at, next);
            if (visit(line)) return;
            at = next;
        }
    }

private:
    std::string_view text_;
    std::array<std::size_t, trigger_count> first_;
};

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != npos; }

std::string_view trim(std::string_view text) { return trim_unicode(text); }

std::string first_chars(std::string_view text, std::size_t count) {
    return std::string(truncate_code_points(text, count));
}

const std::string& name_or_id(const ModIndex& index, const std::string& id) {
    auto it = index.find(id);
    return it == index.end() ? id : it->second.name;
}

// Rule 1: the Java the launcher installed lost files.
std::optional<Diagnosis> damaged_java(const Lines& text) {
    if (!text.contains(Trigger::jvm_cfg)) return std::nullopt;
    if (!text.contains("could not open") && !text.contains("Error occurred during initialization of VM"))
        return std::nullopt;
    return new_diagnosis("java-damaged", "high", "Java is missing files",
                         "The Java the launcher installed for this game is damaged, so the game could not start. "
                         "Press Play again: the launcher installs Java again by itself. If it keeps happening, check "
                         "whether your antivirus removes files from the CorvanelClient folder.");
}

// "- Mod 'Name' (id) 2.1 requires … of needed, …", as Fabric's resolver lists
// what is missing or of the wrong version.
struct ResolutionLine {
    std::string name;
    std::string id;
    std::string needed;
};

std::optional<ResolutionLine> read_resolution_line(std::string_view line) {
    constexpr std::string_view mod_mark = "Mod '";
    constexpr std::string_view id_mark = "' (";
    std::size_t mod = line.find(mod_mark);
    std::size_t open = line.find(id_mark);
    // An id mark that overlaps the mod mark's quote would give a name running
    // backwards: such a line names no mod.
    if (mod == npos || open == npos || open < mod + mod_mark.size()) return std::nullopt;
    ResolutionLine out;
    out.name = std::string(line.substr(mod + mod_mark.size(), open - mod - mod_mark.size()));
    std::size_t id_start = open + id_mark.size();
    std::size_t close = line.find(')', id_start);
    out.id = std::string(trim(line.substr(id_start, close == npos ? npos : close - id_start)));
    constexpr std::string_view of = " of ";
    if (std::size_t at = line.find(of); at != npos) {
        std::string_view needed = line.substr(at + of.size());
        needed = needed.substr(0, needed.find(of));
        needed = needed.substr(0, needed.find(", "));
        out.needed = std::string(trim(needed));
    }
    return out;
}

// The id in "'Name' (id)" or "mod 'Name' (id)"; older loaders write the bare id.
std::string_view needed_id(std::string_view needed) {
    std::size_t open = needed.rfind('(');
    if (open == npos) return needed;
    std::string_view id = needed.substr(open + 1);
    return trim(id.substr(0, id.find(')')));
}

// The version after `mark` in the line, up to the next space or "!"; empty when none.
std::string_view version_after(std::string_view line, std::string_view mark) {
    std::size_t at = line.find(mark);
    if (at == npos) return {};
    std::string_view rest = line.substr(at + mark.size());
    rest = rest.substr(0, rest.find(' '));
    while (!rest.empty() && rest.back() == '!') rest.remove_suffix(1);
    return rest;
}

// "requires version 0.16.10 or later of … present: 0.16.4!": the installed
// one is below what the mod asks for.
bool installed_is_older(std::string_view line) {
    constexpr std::string_view requires_text = "requires version ";
    std::size_t at = line.find(requires_text);
    if (at == npos) return false;
    std::string_view wanted = line.substr(at + requires_text.size());
    std::size_t later = wanted.find(" or later");
    if (later == npos) return false;
    wanted = wanted.substr(0, later);
    std::string_view present = version_after(line, "present: ");
    return !present.empty() && compare_semantic_versions(present, wanted) < 0;
}

// The words of rule 6, for a mod that Fabric says needs another Java.
constexpr std::string_view newer_java_detail =
    "This mod was built for a newer Java than the instance uses. Pick a newer Java in Options, or use a build of the "
    "mod for this Minecraft version.";

// What to do depends on what is needed: a missing mod can be installed; the
// game in another version means the mod is built for another Minecraft; a
// loader older than the mod asks for is changed in the instance settings, a
// newer one needs another build of the mod; another installed mod in the wrong
// version needs an update.
std::string resolution_advice(const ResolutionLine& found, bool missing, std::string_view line) {
    std::string without = ", or disable " + found.name + " to start without it.";
    if (missing) return "Install that mod from Browse" + without;
    std::string_view id = needed_id(found.needed);
    if (id == "minecraft")
        return found.name + " is built for another Minecraft version. Use a build of it for this version" + without;
    if ((id == "fabricloader" || id == "fabric-loader") && installed_is_older(line))
        return found.name + " needs a newer Fabric Loader. Change the Fabric Loader in the instance settings" + without;
    if (id == "fabricloader" || id == "fabric-loader")
        return found.name +
               " is built for another version of Fabric Loader. Use a build of it for this Minecraft version" + without;
    return "That mod is installed, but not in a version " + found.name + " works with. Update " + found.name +
           " or that mod" + without;
}

// Fabric's own way out, "- Remove mod 'Name' (id) 1.0 (path).": that mod is
// the one to switch off, whichever mod declared the clash.
std::optional<ResolutionLine> read_removal_line(std::string_view line) {
    constexpr std::string_view mark = "Remove mod '";
    std::size_t at = line.find(mark);
    if (at == npos) return std::nullopt;
    std::string_view rest = line.substr(at + mark.size());
    std::size_t open = rest.find("' (");
    if (open == npos) return std::nullopt;
    ResolutionLine out;
    out.name = std::string(rest.substr(0, open));
    std::string_view id = rest.substr(open + 3);
    out.id = std::string(trim(id.substr(0, id.find(')'))));
    if (out.id.empty()) return std::nullopt;
    return out;
}

// Loaders before 0.12 wrote bare ids: "Could not find required mod: id
// requires {other @ [range]}" and "- Mod id depends on mod {other @ [*]}, which
// is missing!" (or "requires mod {…}").
std::optional<ResolutionLine> read_old_resolution_line(std::string_view line, const ModIndex& index) {
    std::string_view rest;
    if (std::size_t at = line.find("Could not find required mod: "); at != npos) {
        rest = line.substr(at + 29);
    } else if (std::size_t mod = line.find("Mod "); mod != npos && line.find(" {", mod) != npos) {
        rest = line.substr(mod + 4);
    } else {
        return std::nullopt;
    }
    std::string id(rest.substr(0, rest.find(' ')));
    std::size_t brace = rest.find('{');
    if (id.empty() || id.find('\'') != std::string::npos || brace == npos) return std::nullopt;
    std::string_view needed = rest.substr(brace + 1);
    needed = needed.substr(0, needed.find_first_of(" @}"));
    return ResolutionLine{name_or_id(index, id), id, std::string(trim(needed))};
}

Diagnosis resolution_result(const ResolutionLine& found, bool missing, std::string_view line, const ModIndex& index) {
    bool java = !missing && needed_id(found.needed) == "java";
    std::string headline = found.name + (missing ? " needs another mod that is not installed"
                                         : java  ? " needs a newer Java"
                                                 : " needs a different version of another mod");
    std::string detail = "Fabric stopped before starting the game. Needed: " + found.needed + ". " +
                         (java ? std::string(newer_java_detail) : resolution_advice(found, missing, line));
    Diagnosis d = new_diagnosis(missing ? "missing-dependency"
                                : java  ? "java"
                                        : "incompatible",
                                "high", headline, detail);
    return attach_mod(std::move(d), found.id, index, line);
}

// Rule 2: Fabric refused the set of mods; it decides once its marker is seen.
std::optional<Diagnosis> mod_resolution(const Lines& text, const ModIndex& index) {
    std::size_t marker = text.first_of({Trigger::incompatible_found, Trigger::incompatible_set, Trigger::errors_found,
                                        Trigger::required_mod, Trigger::duplicate_versions});
    if (marker == npos) return std::nullopt;
    std::optional<Diagnosis> result;
    // Fabric's suggested removal names the mod to switch off; it comes before the details.
    text.each_line_of_window(text.start_of(marker), window_lines, [&](std::string_view line) {
        auto found = read_removal_line(line);
        if (!found) return false;
        Diagnosis d = new_diagnosis("incompatible", "high", found->name + " does not work with the other mods",
                                    "Fabric stopped before starting the game and suggests removing " + found->name +
                                        ". Update " + found->name + ", or disable it to start without it.");
        result = attach_mod(std::move(d), found->id, index, line);
        return true;
    });
    if (result) return result;
    text.each_line_of_window(text.start_of(marker), window_lines, [&](std::string_view line) {
        if (auto found = read_resolution_line(line)) {
            result = resolution_result(*found, contains(line, "which is missing"), line, index);
            return true;
        }
        if (contains(line, "Duplicate versions for mod ID '")) {
            std::string_view rest = line.substr(line.find("Duplicate versions for mod ID '") + 31);
            std::string id(rest.substr(0, rest.find('\'')));
            if (id.empty()) return false;
            const std::string& name = name_or_id(index, id);
            Diagnosis d = new_diagnosis("incompatible", "high", name + " is installed more than once",
                                        "Fabric stopped before starting the game: two jars hold " + name +
                                            ". Keep one of them, or disable " + name + " to start without it.");
            result = attach_mod(std::move(d), id, index, line);
            return true;
        }
        if (auto found = read_old_resolution_line(line, index)) {
            bool missing = contains(line, "Could not find required mod: ") || contains(line, "which is missing");
            result = resolution_result(*found, missing, line, index);
            return true;
        }
        return false;
    });
    if (result) return result;
    return new_diagnosis("incompatible", "medium", "Fabric found mods that cannot run together",
                         "Fabric stopped before starting the game. The log lists which mods conflict.");
}

// The run of letters, digits (Unicode), "-" and "_" at the start of `text`.
std::string_view leading_mod_id(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const char* here = text.data() + at;
        gunichar c = g_utf8_get_char_validated(here, static_cast<gssize>(text.size() - at));
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) break;
        if (c != '-' && c != '_' && !g_unichar_isalnum(c)) break;
        at += static_cast<std::size_t>(g_utf8_next_char(here) - here);
    }
    return text.substr(0, at);
}

// Rule 3: a Mixin of some mod could not patch the game's code.
std::optional<Diagnosis> failed_mixin(const Lines& text, const ModIndex& index) {
    constexpr std::string_view from_mod_text = trigger_texts[at(Trigger::from_mod)];
    std::optional<Diagnosis> result;
    text.each_line_with(Trigger::from_mod, [&](std::string_view line) {
        if (!contains(line, "Mixin") && !contains(line, "mixin")) return false;
        if (!contains(line, "fail") && !contains(line, "Critical")) return false;
        std::string id(leading_mod_id(line.substr(line.find(from_mod_text) + from_mod_text.size())));
        if (id.empty()) return false;
        const std::string& name = name_or_id(index, id);
        Diagnosis d = new_diagnosis("mixin", "high", name + " failed to change Minecraft's code",
                                    name +
                                        " is probably built for a different Minecraft version, or clashes with "
                                        "another mod that changes the same code. Update it, or disable it and try "
                                        "again.");
        result = attach_mod(std::move(d), id, index, line);
        return true;
    });
    return result;
}

// The loader, the game, Java and the libraries every Fabric instance has: never
// the mod to blame.
bool is_platform_mod_id(std::string_view id) {
    for (std::string_view platform : {"java", "fabric", "minecraft", "fabric-api", "mixinextras", "fabricloader"})
        if (id == platform) return true;
    return false;
}

// Rule 4: a mod's start-up entry point threw.
std::optional<Diagnosis> failed_entrypoint(const Lines& text, const ModIndex& index) {
    constexpr std::string_view provided_by_text = trigger_texts[at(Trigger::provided_by)];
    std::optional<Diagnosis> result;
    text.each_line_with(Trigger::provided_by, [&](std::string_view line) {
        if (!contains(line, "entrypoint")) return false;
        std::string_view rest = line.substr(line.find(provided_by_text) + provided_by_text.size());
        std::string id(rest.substr(0, rest.find('\'')));
        if (id.empty() || is_platform_mod_id(id)) return false;
        const std::string& name = name_or_id(index, id);
        Diagnosis d = new_diagnosis("mod-error", "high", name + " failed while the game was starting",
                                    name +
                                        "'s start-up code stopped with an error, so Minecraft could not finish "
                                        "loading. Update it, or disable it and try again.");
        result = attach_mod(std::move(d), id, index, line);
        return true;
    });
    return result;
}

// The trimmed line holding the first of the needles.
std::optional<std::string> first_line_with(const Lines& text, std::initializer_list<Trigger> triggers) {
    std::size_t hit = text.first_of(triggers);
    if (hit == npos) return std::nullopt;
    std::size_t next;
    return std::string(trim(text.line_from(text.start_of(hit), next)));
}

// Rules 5 to 7: out of memory, a mod for a newer Java, OpenGL that does not start.
std::optional<Diagnosis> out_of_memory(const Lines& text) {
    if (!text.contains(Trigger::out_of_memory)) return std::nullopt;
    return new_diagnosis("memory", "high", "Minecraft ran out of memory",
                         "Give the instance more memory in Options (6 to 8 GB for large modpacks), or remove heavy "
                         "mods or resource packs.");
}

std::optional<Diagnosis> newer_java(const Lines& text) {
    auto line = first_line_with(text, {Trigger::class_version});
    if (!line) return std::nullopt;
    Diagnosis d = new_diagnosis("java", "high", "A mod needs a newer Java", std::string(newer_java_detail));
    d.evidence = std::move(line);
    return d;
}

std::optional<Diagnosis> opengl_failed(const Lines& text) {
    auto line = first_line_with(text, {Trigger::glfw_65542, Trigger::pixel_format, Trigger::no_opengl});
    if (!line) return std::nullopt;
    Diagnosis d = new_diagnosis("graphics-driver", "high", "The graphics driver could not start OpenGL",
                                "Update the graphics driver from NVIDIA, AMD or Intel. On laptops, make sure Java "
                                "runs on the dedicated GPU.");
    d.evidence = std::move(line);
    return d;
}

// The first line that begins with `prefix`, unchanged; its position in `at`.
std::optional<std::string_view> first_line_beginning(const Lines& text, std::string_view prefix, std::size_t& at) {
    std::size_t from = 0;
    while (from != npos) {
        std::size_t hit = text.whole().find(prefix, from);
        if (hit == npos) return std::nullopt;
        std::size_t start = text.start_of(hit);
        std::size_t next;
        std::string_view line = text.line_from(start, next);
        if (start == hit) {
            at = hit;
            return line;
        }
        from = next;
    }
    return std::nullopt;
}

// Frames of the game, Java and the loader say nothing about which mod failed.
bool is_platform_frame(std::string_view frame) {
    for (std::string_view prefix :
         {"net.minecraft.", "java.", "com.mojang.", "org.spongepowered.", "net.fabricmc.", "jdk.", "sun."})
        if (starts_with(frame, prefix)) return true;
    return false;
}

std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> pieces;
    for (;;) {
        std::size_t dot = text.find('.');
        pieces.push_back(text.substr(0, dot));
        if (dot == npos) return pieces;
        text = text.substr(dot + 1);
    }
}

// The Java method of a fatal-error log's problematic frame when it is one:
// "# J 28704 c2 me.cortex.nvidium.Foo.bar(I)V (58 bytes) @ …" (compiled) or
// "# j  me.cortex.nvidium.Foo.bar(I)V+12" (interpreted) gives
// me.cortex.nvidium.Foo.bar.
std::optional<std::string_view> java_frame_method(std::string_view line) {
    if (!starts_with(line, "# J ") && !starts_with(line, "# j ")) return std::nullopt;
    std::string_view rest = line.substr(4);
    while (!rest.empty()) {
        std::size_t space = rest.find(' ');
        std::string_view word = rest.substr(0, space);
        if (std::size_t paren = word.find('('); paren != npos && paren > 0 && contains(word, "."))
            return word.substr(0, paren);
        if (space == npos) break;
        rest = rest.substr(space + 1);
    }
    return std::nullopt;
}

// The mod whose code the process died in, when the problematic frame is a
// Java method of a mod's package.
std::optional<Diagnosis> crashed_in_mod_code(const Lines& text, const ModIndex& index) {
    std::size_t at = npos;
    if (!first_line_beginning(text, "# Problematic frame", at)) return std::nullopt;
    std::size_t next;
    text.line_from(text.start_of(at), next);
    if (next == npos) return std::nullopt;
    std::string_view frame_line = text.line_from(next, next);
    auto method = java_frame_method(frame_line);
    if (!method || is_platform_frame(*method)) return std::nullopt;
    auto id = mod_for_frame(index, split_dots(*method));
    if (!id || is_platform_mod_id(*id)) return std::nullopt;
    const std::string& name = name_or_id(index, *id);
    Diagnosis d =
        new_diagnosis("mod-error", "medium", "Java crashed in " + name + "'s code",
                      "The game's Java process stopped while running " + name + ". Update it, or try without it.");
    return attach_mod(std::move(d), *id, index, frame_line);
}

// Rule 8: the JVM itself crashed in native code.
std::optional<Diagnosis> native_crash(const Lines& text, const ModIndex& index) {
    if (!text.contains(Trigger::access_violation) && !text.contains(Trigger::fatal_error)) return std::nullopt;
    if (auto d = crashed_in_mod_code(text, index)) return d;
    std::optional<std::string> evidence;
    std::size_t best = npos;
    for (std::string_view prefix : {std::string_view("# C  ["), std::string_view("# Problematic frame")}) {
        std::size_t at = npos;
        auto line = first_line_beginning(text, prefix, at);
        if (line && at < best) best = at, evidence = std::string(*line);
    }
    bool driver = false;
    for (std::string_view library : {"nvoglv", "atio6axx", "ig9icd", "ig7icd", "igxelpicd"})
        driver = driver || text.contains(library);
    Diagnosis d = driver ? new_diagnosis("graphics-driver", "medium", "The game crashed inside the graphics driver",
                                         "Update the graphics driver. If it keeps happening, try without shader packs.")
                         : new_diagnosis("native", "low", "Java crashed in native code",
                                         "This is usually a driver, overlay (recording or RGB software) or native "
                                         "library problem rather than a single mod.");
    d.evidence = std::move(evidence);
    return d;
}

// Rule 9: the mod Minecraft's crash report suspects, when it is installed.
std::optional<Diagnosis> suspected_mod(const Lines& text, const ModIndex& index) {
    std::optional<std::string_view> suspect;
    // Both forms of the line hold "Suspected Mod".
    text.each_line_with(Trigger::suspected_mod, [&](std::string_view line) {
        // Leading white space only: trimming also drops the end, which the
        // prefix test does not look at.
        std::string_view content = line.substr(static_cast<std::size_t>(trim(line).data() - line.data()));
        if (!starts_with(content, "Suspected Mod") && !contains(line, "Suspected Mods:")) return false;
        suspect = line;
        return true;
    });
    if (!suspect) return std::nullopt;
    std::string_view part = *suspect;
    if (std::size_t open = part.rfind('('); open != npos) part = part.substr(open + 1);
    while (!part.empty() && part.back() == ')') part.remove_suffix(1);
    std::string id(trim(part));
    if (id.empty() || is_platform_mod_id(id)) return std::nullopt;
    auto it = index.find(id);
    if (it == index.end()) return std::nullopt;
    const std::string& name = it->second.name;
    Diagnosis d = new_diagnosis("mod-error", "medium", name + " is the most likely cause",
                                "Minecraft's crash report points at " + name + ". Update it, or try without it.");
    return attach_mod(std::move(d), id, index, *suspect);
}

// Rule 10, then rule 11: the first error and the first stack frame of code
// that is not the platform's.
// The first line holding "Exception" or "Error:" other than a crash report's
// "Description: …" line, which only names what the game was doing; where it
// starts, or npos.
std::size_t first_error_line(const Lines& text) {
    std::size_t hit = text.first_of({Trigger::exception, Trigger::error_colon});
    while (hit != npos) {
        std::size_t start = text.start_of(hit);
        std::size_t next;
        if (!starts_with(trim(text.line_from(start, next)), "Description:")) return start;
        if (next == npos) return npos;
        hit = std::min(text.whole().find(trigger_texts[at(Trigger::exception)], next),
                       text.whole().find(trigger_texts[at(Trigger::error_colon)], next));
    }
    return npos;
}

Diagnosis first_error(const Lines& text, const ModIndex& index) {
    std::size_t start = first_error_line(text);
    if (start == npos)
        return new_diagnosis("unknown", "low", "The game closed unexpectedly", std::string(nothing_found_detail));
    std::size_t next;
    std::string first(trim(text.line_from(start, next)));
    std::optional<Diagnosis> result;
    text.each_line_of_window(start, window_lines, [&](std::string_view raw) {
        std::string_view line = trim(raw);
        if (!starts_with(line, "at ")) return false;
        std::string_view frame = line.substr(3);
        frame = frame.substr(0, frame.find('('));
        while (starts_with(frame, "knot//")) frame.remove_prefix(6);
        if (is_platform_frame(frame)) return false;
        // The first frame of other code decides, matched or not.
        auto id = mod_for_frame(index, split_dots(frame));
        if (id && !is_platform_mod_id(*id)) {
            const std::string& name = name_or_id(index, *id);
            Diagnosis d = new_diagnosis("mod-error", "medium", name + " threw an error",
                                        "The first error came from " + name +
                                            "'s code. Update it, or try without it. Error: " + first_chars(first, 160));
            result = attach_mod(std::move(d), *id, index, line);
        }
        return true;
    });
    if (result) return *result;
    Diagnosis d = new_diagnosis("unknown", "low", "The game crashed", "First error: " + first_chars(first, 200));
    d.evidence = std::move(first);
    return d;
}

}  // namespace

std::span<const std::string_view> crash_trigger_texts() { return trigger_texts; }

std::string nothing_found_in(std::string_view file_name) {
    return "The game wrote " + std::string(file_name) +
           ", but it names no cause the launcher knows. That file may show more.";
}

Diagnosis attach_mod(Diagnosis diagnosis, const std::string& id, const ModIndex& index, std::string_view line) {
    auto it = index.find(id);
    diagnosis.mod_id = id;
    diagnosis.mod_name = it == index.end() ? id : it->second.name;
    diagnosis.evidence = first_chars(trim(line), 400);
    // The launcher's own client mod is switched off in its settings, never here.
    if (diagnosis.confidence == "high" && it != index.end() && !is_platform_mod_id(id) && id != "corvanel")
        diagnosis.mod_file = it->second.file;
    return diagnosis;
}

std::optional<std::string> mod_for_frame(const ModIndex& index, const std::vector<std::string_view>& segments) {
    auto same_ascii_case_blind = [](std::string_view a, std::string_view b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
            return lower(x) == lower(y);
        });
    };
    for (const auto& [id, entry] : index) {
        std::string plain;
        std::copy_if(id.begin(), id.end(), std::back_inserter(plain), [](char c) { return c != '-'; });
        for (std::string_view segment : segments)
            if (same_ascii_case_blind(plain, segment)) return id;
    }
    return std::nullopt;
}

Diagnosis crash_rules(std::string_view text, const ModIndex& index) {
    Lines lines(text);
    if (auto d = damaged_java(lines)) return *d;
    if (auto d = mod_resolution(lines, index)) return *d;
    if (auto d = failed_mixin(lines, index)) return *d;
    if (auto d = failed_entrypoint(lines, index)) return *d;
    if (auto d = out_of_memory(lines)) return *d;
    if (auto d = newer_java(lines)) return *d;
    if (auto d = opengl_failed(lines)) return *d;
    if (auto d = native_crash(lines, index)) return *d;
    if (auto d = suspected_mod(lines, index)) return *d;
    return first_error(lines, index);
}

}  // namespace corvanel
