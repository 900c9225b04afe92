/*
 * Checks the rules that turn crash text into a cause, a confidence and advice, working on strings
 * without a crash folder. Most cases are rows of a table: each text goes through crash_rules with
 * a small fixed mod index, and check compares the resulting Diagnosis field by field. Further
 * tests pin down the length limits, the search through large texts, and the two helpers that tie a
 * crash to a mod, attach_mod and mod_for_frame. The last test runs the same comparison on rows
 * loaded from a JSON file, with an index of its own.
 */
#include "core/launch/crash_rules.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/support/json_node.hpp"
#include "test_paths.hpp"

namespace corvanel {
namespace {

// Maps a mod id to its display name and jar. Some entries are here for their special treatment:
// the jars of corvanel and fabric-api are never offered as the one to disable, and mega-mod has a
// hyphen that a Java package name cannot contain.
const ModIndex mods = {
    {"alphatools", {"Alpha Tools", "alpha-tools-2.1.jar"}},
    {"corvanel", {"Corvanel Client", "corvanel-client.jar"}},
    {"fabric-api", {"Fabric API", "fabric-api.jar"}},
    {"mega-mod", {"Mega Mod", "megamod.jar"}},
    {"sodium", {"Sodium", "sodium.jar"}},
};

// Ends the last line with a newline too; an empty list gives an empty text.
std::string lines(const std::vector<std::string>& list) {
    std::string text;
    for (const auto& line : list) text += line + "\n";
    return text;
}

// `count` lines that no rule looks at.
std::vector<std::string> filler(int count) {
    // The cast would turn a negative count into an enormous size, so callers must pass zero or
    // more.
    return std::vector<std::string>(static_cast<std::size_t>(count), "[12:00:00] [main/INFO]: loading");
}

// Lets the table put a marker or a mod line at an exact line number between fillers. `a` is taken
// by value, so the caller's list stays unchanged.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Takes a string, not a char, because the pieces repeated below are letters of two bytes in UTF-8.
std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// The ending "which is missing" makes this a missing dependency, while "only the wrong version is
// present" makes the next ones incompatible. What the advice lists as needed is the text between "
// of " and the following comma, here "betalib".
const std::string missing_line =
    "- Mod 'Alpha Tools' (alphatools) 2.1 requires any version of betalib, which is missing!";
// Here the text after " of " is "mod 'Beta Lib' (betalib)", and the advice repeats it in that
// form, quotes and id included.
const std::string wrong_version_line =
    "- Mod 'Alpha Tools' (alphatools) 2.1 requires version 3.x of mod 'Beta Lib' (betalib), but only the wrong "
    "version is present: 2.0!";
// As Fabric Loader 0.14 and later write a mod built for another game, and as 0.12 did.
const std::string minecraft_line =
    "- Mod 'Alpha Tools' (alphatools) 2.1 requires version 1.19.4 of 'Minecraft' (minecraft), but only the wrong "
    "version is present: 1.20.1!";
// Names the game as a bare "minecraft", without quotes or an id in brackets; it must still get the
// advice about another Minecraft version.
const std::string old_minecraft_line =
    "- Mod 'Alpha Tools' (alphatools) 2.1 requires version 1.18.2 of minecraft, but only the wrong version is "
    "present: 1.18.1!";
// Asks for 0.15.0 or later while 0.14.21 is present, so changing the loader helps. The next line
// is the opposite case, 0.14.x wanted and 0.16.10 present, where the advice is to change the mod's
// build.
const std::string loader_line =
    "- Mod 'Alpha Tools' (alphatools) 2.1 requires version 0.15.0 or later of 'Fabric Loader' (fabricloader), but "
    "only the wrong version is present: 0.14.21!";
// A loader newer than the mod allows.
const std::string newer_loader_line =
    "- Mod 'Alpha Tools' (alphatools) 2.1 requires any 0.14.x version of 'Fabric Loader' (fabricloader), but only "
    "the wrong version is present: 0.16.10!";
// The id to blame is the word after "from mod ", not the name of the mixin file. The line is
// shorter than the 400 characters that evidence may keep, so the table expects it back whole.
const std::string mixin_line =
    "Critical injection failure: @Inject annotation on onInit could not find any targets matching 'init' in "
    "net.minecraft.client.MinecraftClient. [PREINJECT Applicator Phase -> sodium.mixins.json:MixinClient from mod "
    "sodium -> Preparing Injections]";
// The detail expected when no rule matches and the text has no error line to quote. With such a
// line the fallback quotes that error instead.
const std::string unknown_detail = "No crash report was written. The log may show more.";

// One text and the diagnosis it must give. The optional fields do not all treat an empty value
// alike, see below.
struct Case {
    std::string title;
    std::string text;
    std::string cause;
    std::string confidence;
    std::string headline;
    // Left empty, the detail is not compared at all; rows use this when another row already covers
    // the wording.
    std::optional<std::string> detail = std::nullopt;
    // For this field and the two after it, empty is itself an expectation: the diagnosis must have
    // no such value.
    std::optional<std::string> mod_id = std::nullopt;
    std::optional<std::string> mod_file = std::nullopt;
    std::optional<std::string> evidence = std::nullopt;
};

// Shared by the table and the JSON rows. It uses EXPECT throughout, so one wrong field does not
// hide the others, and the trace puts the title of the case into each failure.
void check(const Case& c, const Diagnosis& d) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(d.cause, c.cause);
    EXPECT_EQ(d.confidence, c.confidence);
    EXPECT_EQ(d.headline, c.headline);
    if (c.detail) {
        EXPECT_EQ(d.detail, *c.detail);
    }
    EXPECT_EQ(d.mod_id, c.mod_id);
    EXPECT_EQ(d.mod_file, c.mod_file);
    EXPECT_EQ(d.evidence, c.evidence);
    // The rules see text alone, so they leave the file and the time unset; diagnose_exit returns
    // both filled in.
    EXPECT_EQ(d.source, std::nullopt);
    EXPECT_EQ(d.at_ms, 0u);
    // A mod's id and its name come together or not at all. A mod that is not in the index still
    // gets a name, namely its id.
    EXPECT_EQ(d.mod_name.has_value(), d.mod_id.has_value());
}

// Rows with two matching texts fix which rule wins. A Fabric conflict marker beats an
// out-of-memory line, and so does a failed mixin, even when the memory line stands first. A
// suspect named by the report is taken before the first error's stack frames, but one that is not
// in the index falls through to them. Changing the order of the rules therefore changes the
// advice, even if each rule by itself stays the same.
TEST(CrashRules, EachRuleOnItsTexts) {
    const std::vector<Case> cases = {
        {"empty text", "", "unknown", "low", "The game closed unexpectedly", unknown_detail},
        {"damaged java beats a later out-of-memory line",
         lines({"Error: could not open `/x/lib/jvm.cfg'", "java.lang.OutOfMemoryError: Java heap space"}),
         "java-damaged", "high", "Java is missing files"},
        {"damaged java, the other wording",
         lines({"Error occurred during initialization of VM", "Failed reading jvm.cfg"}), "java-damaged", "high",
         "Java is missing files"},
        {"jvm.cfg alone is no damage", lines({"reading jvm.cfg"}), "unknown", "low", "The game closed unexpectedly"},

        {"missing dependency, three lines after the marker",
         lines(filler(2) + std::vector<std::string>{"Incompatible mods found!"} + filler(2) +
               std::vector<std::string>{"\t" + missing_line}),
         "missing-dependency", "high", "Alpha Tools needs another mod that is not installed",
         "Fabric stopped before starting the game. Needed: betalib. Install that mod from Browse, or disable Alpha "
         "Tools to start without it.",
         "alphatools", "alpha-tools-2.1.jar", missing_line},
        {"wrong version", lines({"Mod resolution encountered an incompatible mod set!", wrong_version_line}),
         "incompatible", "high", "Alpha Tools needs a different version of another mod",
         "Fabric stopped before starting the game. Needed: mod 'Beta Lib' (betalib). That mod is installed, but not "
         "in a version Alpha Tools works with. Update Alpha Tools or that mod, or disable Alpha Tools to start "
         "without it.",
         "alphatools", "alpha-tools-2.1.jar", wrong_version_line},
        {"built for another Minecraft", lines({"Incompatible mods found!", minecraft_line}), "incompatible", "high",
         "Alpha Tools needs a different version of another mod",
         "Fabric stopped before starting the game. Needed: 'Minecraft' (minecraft). Alpha Tools is built for another "
         "Minecraft version. Use a build of it for this version, or disable Alpha Tools to start without it.",
         "alphatools", "alpha-tools-2.1.jar", minecraft_line},
        {"built for another Minecraft, as older loaders write it",
         lines({"Mod resolution encountered an incompatible mod set!", old_minecraft_line}), "incompatible", "high",
         "Alpha Tools needs a different version of another mod",
         "Fabric stopped before starting the game. Needed: minecraft. Alpha Tools is built for another Minecraft "
         "version. Use a build of it for this version, or disable Alpha Tools to start without it.",
         "alphatools", "alpha-tools-2.1.jar", old_minecraft_line},
        {"needs a newer loader", lines({"Incompatible mods found!", loader_line}), "incompatible", "high",
         "Alpha Tools needs a different version of another mod",
         "Fabric stopped before starting the game. Needed: 'Fabric Loader' (fabricloader). Alpha Tools needs a newer "
         "Fabric Loader. Change the Fabric Loader in the instance settings, or disable Alpha Tools to start without "
         "it.",
         "alphatools", "alpha-tools-2.1.jar", loader_line},
        {"built for another loader", lines({"Incompatible mods found!", newer_loader_line}), "incompatible", "high",
         "Alpha Tools needs a different version of another mod",
         "Fabric stopped before starting the game. Needed: 'Fabric Loader' (fabricloader). Alpha Tools is built for "
         "another version of Fabric Loader. Use a build of it for this Minecraft version, or disable Alpha Tools to "
         "start without it.",
         "alphatools", "alpha-tools-2.1.jar", newer_loader_line},
        {"a line without \" of \" needs nothing by name",
         lines({"Incompatible mods found!", "- Mod 'Alpha Tools' (alphatools) is broken"}), "incompatible", "high",
         "Alpha Tools needs a different version of another mod",
         "Fabric stopped before starting the game. Needed: . That mod is installed, but not in a version Alpha Tools "
         "works with. Update Alpha Tools or that mod, or disable Alpha Tools to start without it.",
         "alphatools", "alpha-tools-2.1.jar", "- Mod 'Alpha Tools' (alphatools) is broken"},
        {"the marker decides even without a mod line, before the memory rule",
         lines({"Incompatible mods found!", "java.lang.OutOfMemoryError"}), "incompatible", "medium",
         "Fabric found mods that cannot run together",
         "Fabric stopped before starting the game. The log lists which mods conflict."},
        {"the 40th line counting the marker is inside the window",
         lines(std::vector<std::string>{"Incompatible mods found!"} + filler(38) +
               std::vector<std::string>{missing_line}),
         "missing-dependency", "high", "Alpha Tools needs another mod that is not installed", std::nullopt,
         "alphatools", "alpha-tools-2.1.jar", missing_line},
        {"the 41st is outside",
         lines(std::vector<std::string>{"Incompatible mods found!"} + filler(39) +
               std::vector<std::string>{missing_line}),
         "incompatible", "medium", "Fabric found mods that cannot run together"},
        {"a name that would run backwards is passed over",
         lines({"Incompatible mods found!", "- Mod ' (broken) requires any version of x, which is missing",
                missing_line}),
         "missing-dependency", "high", "Alpha Tools needs another mod that is not installed", std::nullopt,
         "alphatools", "alpha-tools-2.1.jar", missing_line},

        {"failed mixin", lines({"java.lang.OutOfMemoryError", mixin_line}), "mixin", "high",
         "Sodium failed to change Minecraft's code",
         "Sodium is probably built for a different Minecraft version, or clashes with another mod that changes the "
         "same code. Update it, or disable it and try again.",
         "sodium", "sodium.jar", mixin_line},
        {"a second space after \"from mod \" names nothing; a later line still decides",
         lines({"Mixin apply failed from mod  sodium", "Critical mixin error from mod mega-mod."}), "mixin", "high",
         "Mega Mod failed to change Minecraft's code", std::nullopt, "mega-mod", "megamod.jar",
         "Critical mixin error from mod mega-mod."},
        {"an unindexed id in letters of any script keeps its jar unknown",
         lines({"mixin failed from mod ünïcode_mod-2!"}), "mixin", "high",
         "ünïcode_mod-2 failed to change Minecraft's code", std::nullopt, "ünïcode_mod-2", std::nullopt,
         "mixin failed from mod ünïcode_mod-2!"},
        {"the launcher's own mod is never the jar to switch off", lines({"Mixin failed from mod corvanel"}), "mixin",
         "high", "Corvanel Client failed to change Minecraft's code", std::nullopt, "corvanel", std::nullopt,
         "Mixin failed from mod corvanel"},
        {"a mixin line without failure words", lines({"Mixin applied from mod sodium"}), "unknown", "low",
         "The game closed unexpectedly"},

        {"failed entry point, the loader's own line skipped",
         lines({"Could not execute entrypoint stage 'main' due to errors, provided by 'fabricloader'!",
                "Could not execute entrypoint stage 'client' due to errors, provided by 'alphatools'!"}),
         "mod-error", "high", "Alpha Tools failed while the game was starting",
         "Alpha Tools's start-up code stopped with an error, so Minecraft could not finish loading. Update it, or "
         "disable it and try again.",
         "alphatools", "alpha-tools-2.1.jar",
         "Could not execute entrypoint stage 'client' due to errors, provided by 'alphatools'!"},

        {"out of memory", lines({"Exception in thread \"main\" java.lang.OutOfMemoryError: Java heap space"}), "memory",
         "high", "Minecraft ran out of memory",
         "Give the instance more memory in Options (6 to 8 GB for large modpacks), or remove heavy mods or resource "
         "packs."},
        {"newer java",
         lines({"  java.lang.UnsupportedClassVersionError: a/B has been compiled by a more recent version  "}), "java",
         "high", "A mod needs a newer Java", std::nullopt, std::nullopt, std::nullopt,
         "java.lang.UnsupportedClassVersionError: a/B has been compiled by a more recent version"},
        {"opengl",
         lines({"[Render thread/ERROR]: GLFW error 65542: WGL: The driver does not appear to support OpenGL"}),
         "graphics-driver", "high", "The graphics driver could not start OpenGL", std::nullopt, std::nullopt,
         std::nullopt, "[Render thread/ERROR]: GLFW error 65542: WGL: The driver does not appear to support OpenGL"},

        {"native crash in a driver, the frame line as it is",
         "#\r\n# A fatal error has been detected by the Java Runtime Environment:\r\n # C  [other]\r\n"
         "# C  [ig9icd64.dll+0x1a2b]  \r\n",
         "graphics-driver", "medium", "The game crashed inside the graphics driver",
         "Update the graphics driver. If it keeps happening, try without shader packs.", std::nullopt, std::nullopt,
         "# C  [ig9icd64.dll+0x1a2b]  "},
        {"native crash elsewhere, the first of the two frame lines",
         lines({"EXCEPTION_ACCESS_VIOLATION", "# Problematic frame:", "# C  [libc.so.6+0x1]"}), "native", "low",
         "Java crashed in native code",
         "This is usually a driver, overlay (recording or RGB software) or native library problem rather than a "
         "single mod.",
         std::nullopt, std::nullopt, "# Problematic frame:"},
        {"native crash without a frame line", lines({"EXCEPTION_ACCESS_VIOLATION"}), "native", "low",
         "Java crashed in native code"},

        {"suspected mod", lines({"\tSuspected Mods: Alpha Tools (alphatools)", "java.lang.RuntimeException: boom"}),
         "mod-error", "medium", "Alpha Tools is the most likely cause",
         "Minecraft's crash report points at Alpha Tools. Update it, or try without it.", "alphatools", std::nullopt,
         "Suspected Mods: Alpha Tools (alphatools)"},
        {"suspected mod after leading white space", lines({"  Suspected Mod: Mega Mod (mega-mod))"}), "mod-error",
         "medium", "Mega Mod is the most likely cause", std::nullopt, "mega-mod", std::nullopt,
         "Suspected Mod: Mega Mod (mega-mod))"},
        {"an unindexed suspect falls through to the first error",
         lines({"Suspected Mods: Gone (gonemod)", "java.lang.RuntimeException: boom",
                "\tat knot//org.example.megamod.client.Render.draw(Render.java:10)"}),
         "mod-error", "medium", "Mega Mod threw an error",
         "The first error came from Mega Mod's code. Update it, or try without it. Error: "
         "java.lang.RuntimeException: boom",
         "mega-mod", std::nullopt, "at knot//org.example.megamod.client.Render.draw(Render.java:10)"},
        {"only the first suspect line is read",
         lines({"Suspected Mods: NONE", "Suspected Mods: Alpha Tools (alphatools)"}), "unknown", "low",
         "The game closed unexpectedly"},

        {"platform frames passed over; the first other frame decides even unmatched",
         lines({"java.lang.IllegalStateException: boom", "\tat net.minecraft.client.Main.run(Main.java:1)",
                "\tat java.base/java.lang.Thread.run(Thread.java:2)",
                "\tat knot//knot//com.other.Thing.go(Thing.java:3)",
                "\tat org.example.megamod.Render.draw(Render.java:10)"}),
         "unknown", "low", "The game crashed", "First error: java.lang.IllegalStateException: boom", std::nullopt,
         std::nullopt, "java.lang.IllegalStateException: boom"},
        {"a frame on the 40th line of the window decides",
         lines(std::vector<std::string>{"Error: boom"} +
               std::vector<std::string>(38, "\tat net.minecraft.A.b(A.java:1)") +
               std::vector<std::string>{"\tat org.sodium.Render.draw(Render.java:10)"}),
         "mod-error", "medium", "Sodium threw an error", std::nullopt, "sodium", std::nullopt,
         "at org.sodium.Render.draw(Render.java:10)"},
        {"one on the 41st does not",
         lines(std::vector<std::string>{"Error: boom"} +
               std::vector<std::string>(39, "\tat net.minecraft.A.b(A.java:1)") +
               std::vector<std::string>{"\tat org.sodium.Render.draw(Render.java:10)"}),
         "unknown", "low", "The game crashed", std::nullopt, std::nullopt, std::nullopt, "Error: boom"},
        {"a platform mod's frame blames nobody",
         lines({"java.lang.RuntimeException: x", "\tat com.example.fabricapi.Hook.run(Hook.java:1)"}), "unknown", "low",
         "The game crashed", std::nullopt, std::nullopt, std::nullopt, "java.lang.RuntimeException: x"},
    };
    // EXPECT lets the loop go on after a failing row, so one run reports all rows that broke.
    for (const Case& c : cases) check(c, crash_rules(c.text, mods));
}

TEST(CrashRules, CutsCountCharactersNotBytes) {
    // 500 two-byte characters naming a mod: the evidence keeps 400 of them.
    std::string line = "Mixin failed from mod sodium " + repeat("é", 471);
    // The prefix has 29 one-byte characters, and 471 letters of two bytes each add 942 bytes: 500
    // characters in 971 bytes. The assertion makes sure the letter really takes two bytes, without
    // which the test could not tell characters from bytes.
    ASSERT_EQ(std::string_view(line).size(), 29u + 942u);
    Diagnosis d = crash_rules(line, mods);
    // Fatal, because the next line dereferences the evidence, which might be absent under another
    // cause.
    ASSERT_EQ(d.cause, "mixin");
    // 400 - 29 leaves room for 371 letters. A cut at 400 bytes would keep 185 of them and split
    // the next one, leaving invalid UTF-8.
    EXPECT_EQ(*d.evidence, "Mixin failed from mod sodium " + repeat("é", 371));

    // The first error is cut to 200 characters in the fallback's detail and to
    // 160 in a mod's, and kept whole as the fallback's evidence.
    std::string first = "java.lang.RuntimeException: " + repeat("ж", 300);
    Diagnosis fallback = crash_rules(first + "\n", mods);
    // 200 - 28 = 172 letters remain. The introduction "First error: " is not counted against the
    // 200.
    EXPECT_EQ(fallback.detail, "First error: java.lang.RuntimeException: " + repeat("ж", 172));
    EXPECT_EQ(fallback.evidence, first);
    // The added frame belongs to sodium, which moves the same error from the fallback to a mod's
    // advice. There the limit is 160, and 160 - 28 = 132 letters remain.
    Diagnosis blamed = crash_rules(first + "\n\tat org.sodium.A.b(A.java:1)\n", mods);
    EXPECT_EQ(blamed.detail,
              "The first error came from Sodium's code. Update it, or try without it. Error: "
              "java.lang.RuntimeException: " +
                  repeat("ж", 132));
}

TEST(CrashRules, LargeTextsAreSearchedWhole) {
    // Large texts are searched in pieces: a trigger across any border between
    // them, or past the first megabyte, is still found.
    const std::string trigger = "java.lang.OutOfMemoryError";
    // `at` is the offset where the trigger begins. It is 26 characters long, so from 65516 it runs
    // to 65541 and crosses 65536; the other values cross that border further along, start exactly
    // on it, or leave one character before 131072. The last one lies 3 MiB into the text.
    for (std::size_t at : {65536u - 20u, 65536u - 5u, 65536u, 131072u - 1u, 3u << 20}) {
        SCOPED_TRACE(at);
        // at - 1 fillers and one newline put the first letter of the trigger exactly at `at`, and
        // at the start of a line.
        std::string text(at - 1, 'x');
        text += "\n" + trigger + "\n";
        EXPECT_EQ(crash_rules(text, mods).cause, "memory");
        // Keeps just the first five characters of the trigger, "java.", which must not count as a
        // match. This shows that the result above depends on the complete word being found across
        // the border.
        EXPECT_EQ(crash_rules(text.substr(0, at + 5), mods).cause, "unknown");
    }
}

TEST(CrashRules, AttachModSetsTheJarOnlyWhenSure) {
    // The two differ in confidence, which decides whether a jar may be named. The headline and
    // detail are fillers that this test does not look at.
    Diagnosis high = new_diagnosis("mixin", "high", "h", "d");
    Diagnosis medium = new_diagnosis("mod-error", "medium", "h", "d");
    // The input diagnosis and mod id, then the name and jar expected after attaching.
    struct AttachCase {
        Diagnosis diagnosis;
        std::string id;
        std::optional<std::string> name, file;
    };
    // A jar is set when the confidence is high, the mod is indexed, and it is neither the
    // launcher's own mod nor a platform mod such as fabric-api. If one condition fails, the mod is
    // still named but its jar stays empty. An id missing from the index serves as its own name.
    const std::vector<AttachCase> cases = {
        {high, "sodium", "Sodium", "sodium.jar"},         {medium, "sodium", "Sodium", std::nullopt},
        {high, "notindexed", "notindexed", std::nullopt}, {high, "corvanel", "Corvanel Client", std::nullopt},
        {high, "fabric-api", "Fabric API", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id + " " + c.diagnosis.confidence);
        // U+3000 is the ideographic space, three bytes in UTF-8. It has to go along with the plain
        // space and the tab, so trimming that knows ASCII white space alone would fail here.
        Diagnosis d = attach_mod(c.diagnosis, c.id, mods, "\u3000 the line \t");
        EXPECT_EQ(d.mod_id, c.id);
        EXPECT_EQ(d.mod_name, c.name);
        EXPECT_EQ(d.mod_file, c.file);
        EXPECT_EQ(d.evidence, "the line");
    }
}

TEST(CrashRules, ModForFrameComparesHyphenFreeIdsWithoutCase) {
    // Without hyphens, "a-b" and "ab" become the same word, so the order of the index has to
    // settle which one wins. The hyphen sorts before letters, which puts "a-b" first.
    const ModIndex index = {{"a-b", {"AB", "ab.jar"}}, {"ab", {"AB2", "ab2.jar"}}, {"mega-mod", {"M", "m.jar"}}};
    using Segments = std::vector<std::string_view>;
    // "MegaMod" in lower case equals "mega-mod" without its hyphen. The other segments match no id
    // and are passed over.
    EXPECT_EQ(mod_for_frame(index, Segments{"org", "example", "MegaMod", "Render"}), "mega-mod");
    // Ids are tried in ascending order: "a-b" comes before "ab".
    EXPECT_EQ(mod_for_frame(index, Segments{"AB"}), "a-b");
    // Segments are compared whole and one at a time: "megamodx" is too long, and "mega" and "mod"
    // are not joined. Hyphens are dropped from the id but not from the segment, so even "mega-mod"
    // itself does not match.
    EXPECT_EQ(mod_for_frame(index, Segments{"megamodx", "mega", "mod", "mega-mod"}), std::nullopt);
    EXPECT_EQ(mod_for_frame(ModIndex{}, Segments{"x"}), std::nullopt);
}

// Logs of real Fabric crashes (tests/core/launch/fabric_crashes.json, each row
// saying where its text came from) and the advice each gets.
TEST(CrashRules, RealFabricCrashesGetTheWayOutThatWorks) {
    // The source folder is compiled in, so the test finds its data whatever directory it is run
    // from.
    std::ifstream file(std::string(CORVANEL_SOURCE_DIR) + "/tests/core/launch/fabric_crashes.json");
    std::stringstream content;
    content << file.rdbuf();
    Json table = Json::parse(content.str());
    // Filled from the table's own list of mods, so these rows do not depend on the index at the
    // top.
    ModIndex index;
    for (const auto& mod : table.at("mods"))
        index[mod.at("id").get<std::string>()] = {mod.at("name").get<std::string>(), mod.at("file").get<std::string>()};
    // Turns a JSON null into an empty optional, which check reads as "must be absent". A row can
    // thus state that no mod, jar or evidence is expected.
    auto optional_text = [](const Json& value) -> std::optional<std::string> {
        if (value.is_null()) return std::nullopt;
        return value.get<std::string>();
    };
    // Without rows the loop below would run zero times and the test would pass having checked
    // nothing.
    ASSERT_FALSE(table.at("crashes").empty());
    for (const auto& row : table.at("crashes")) {
        std::vector<std::string> log;
        for (const auto& line : row.at("log")) log.push_back(line.get<std::string>());
        // The values are matched to the fields of Case by position, so this order must follow the
        // struct. The title joins the case with where its text came from, which lets a failure
        // point back to its row. The detail is read as plain text and so is compared for all rows,
        // unlike in the table above.
        Case c{row.at("case").get<std::string>() + " (" + row.at("from").get<std::string>() + ")",
               lines(log),
               row.at("cause").get<std::string>(),
               row.at("confidence").get<std::string>(),
               row.at("headline").get<std::string>(),
               row.at("detail").get<std::string>(),
               optional_text(row.at("mod_id")),
               optional_text(row.at("mod_file")),
               optional_text(row.at("evidence"))};
        check(c, crash_rules(c.text, index));
    }
}

}  // namespace
}  // namespace corvanel
