/*
 * Pins the JSON forms of the instance record, the launch records and the launch spec: what the
 * readers accept, the exact text the writers give and the wording of the errors. Most tests feed
 * text to a reader, look at the fields and write the value back to compare it with the input.
 * Others go through a temporary folder to show that a failed save leaves the disk as it was. One
 * runs two threads through update_instance_meta, which loads, changes and saves a record under the
 * lock for its folder.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/instances/instance.hpp"
#include "core/instances/spec.hpp"
#include "core/support/files.hpp"
#include "test_paths.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

std::string fixture(const std::string& name) { return read_text(fs::path(CORVANEL_FIXTURES_DIR) / name); }

// Has no braces and no trailing comma, so a test can append further keys that start with a comma
// and then close the object. The keys stand in the record's field order, which the array form
// relies on too.
const std::string required_keys =
    R"("id":"a","name":"A","minecraft":"1.21","fabric_loader":"0.16","preset":"blank","created_ms":1)";

// The comparison covers spacing and key order as well as values, so the fixtures must be stored
// exactly as the writer lays them out. Any change to the writer's format has to change them too.
TEST(InstanceMeta, RichFileRoundTripsByteForByte) {
    for (const char* name : {"rich_corvanel.json", "minimal_corvanel.json"}) {
        SCOPED_TRACE(name);
        std::string text = fixture(name);
        auto meta = read_instance_meta(text);
        ASSERT_TRUE(meta) << meta.error().text();
        auto written = write_instance_meta(*meta);
        ASSERT_TRUE(written);
        EXPECT_EQ(*written, text);
    }
}

TEST(InstanceMeta, RequiredKeysAloneTakeTheDefaultsAndWriteAllKeys) {
    auto meta = read_instance_meta("{" + required_keys + "}");
    ASSERT_TRUE(meta) << meta.error().text();
    EXPECT_EQ(meta->memory_mb, 4096u);
    EXPECT_TRUE(meta->corvanel_client);
    EXPECT_EQ(meta->window_mode, "windowed");
    EXPECT_EQ(meta->gc, "");
    EXPECT_FALSE(meta->last_played_ms || meta->last_launch || meta->best_to_title_ms || meta->java_override ||
                 meta->icon || meta->graphics_preset || meta->last_crash);
    // Comparing whole records also covers the defaults not named above. The preset is not
    // overwritten here, so the fixture must hold "blank" as well.
    InstanceMeta expected = *read_instance_meta(fixture("minimal_corvanel.json"));
    expected.id = "a", expected.name = "A", expected.minecraft = "1.21", expected.fabric_loader = "0.16";
    expected.created_ms = 1;
    EXPECT_EQ(*meta, expected);
}

TEST(InstanceMeta, ReaderRefusesWhatTheRecordMustNotHold) {
    struct Case {
        std::string text;
        std::string message;  // the start of the error
    };
    // Keys with a default may be left out, but gc and content may not be null. A key of the record
    // may appear once, and a u32 takes no fraction, not even 4096.0. The two large integers sit
    // one past their range: 4294967296 is 2^32 for a u32, 2147483648 is 2^31 for an i32. An array
    // record of three values runs out before the fourth required field. The 200 brackets are
    // reported as too deep, not as a wrong type.
    const Case cases[] = {
        {R"({"name":"A"})", "missing field `id`"},
        {R"({"id":"a","name":"A","minecraft":"1","fabric_loader":"0","preset":"blank"})", "missing field `created_ms`"},
        {"{" + required_keys + R"(,"gc":null})", "invalid type: null, expected a string"},
        {"{" + required_keys + R"(,"content":null})", "invalid type: null, expected a map"},
        {"{" + required_keys + R"(,"name":"B"})", "duplicate field `name`"},
        {"{" + required_keys + R"(,"memory_mb":4096.0})", "invalid type: floating point `4096.0`, expected u32"},
        {"{" + required_keys + R"(,"memory_mb":-1})", "invalid value: integer `-1`, expected u32"},
        {"{" + required_keys + R"(,"memory_mb":4294967296})", "invalid value"},
        {"{" + required_keys + R"(,"favorite":"yes"})", "invalid type: string \"yes\", expected a boolean"},
        {"{" + required_keys + "} x", "trailing characters"},
        {"5", "invalid type: integer `5`, expected struct InstanceMeta"},
        {R"(["a","A","1.21"])", "invalid length 3, expected struct InstanceMeta with 30 elements"},
        {"{" + required_keys +
             R"(,"content":{"mods/a.jar":{"project_id":"p","version_id":"v",)"
             R"("version_number":"1","title":"T","kind":"Mods"}}})",
         "unknown variant `Mods`, expected one of `mod`, `resourcepack`, `shader`"},
        {"{" + required_keys + R"(,"hash_cache":{"mods/a.jar":{"size":1,"mtime_ms":2}}})", "missing field `sha1`"},
        {"{" + required_keys + R"(,"last_launch":{"at_ms":1}})", "missing field `marks`"},
        {"{" + required_keys + R"(,"last_crash":{"headline":"h","detail":"d","cause":"c","confidence":"low"}})",
         "missing field `at_ms`"},
        {"{" + required_keys + R"(,"recent_servers":[{"ip":"x"}]})", "missing field `at_ms`"},
        {"{" + required_keys + R"(,"mods_backups":[{"id":"m","at_ms":1,"reason":"r","files":1}]})",
         "missing field `bytes`"},
        {"{" + required_keys + R"(,"last_launch":{"at_ms":1,"marks":[],"exit_code":2147483648}})",
         "invalid value: integer `2147483648`, expected i32"},
        {std::string(200, '[') + std::string(200, ']'), "recursion limit exceeded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto meta = read_instance_meta(c.text);
        ASSERT_FALSE(meta);
        // Only the start is compared because the reader ends its messages with the position, which
        // the last check looks for separately.
        EXPECT_EQ(meta.error().text().substr(0, c.message.size()), c.message) << meta.error().text();
        EXPECT_NE(meta.error().text().find(" at line "), std::string::npos);
    }
}

TEST(InstanceMeta, NestingStopsAtTheHundredTwentyEighthLevel) {
    // The record's own object is level one; the arrays under an unknown key start at level two.
    auto nested = [](int arrays) {
        return "{" + required_keys + R"(,"future":)" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
    };
    // 126 arrays and the record's object make 127 levels, which still pass; one more array makes
    // 128 and fails. The depth counts although the key is unknown and its value is thrown away.
    EXPECT_TRUE(read_instance_meta(nested(126)));
    auto deep = read_instance_meta(nested(127));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().text().substr(0, 24), "recursion limit exceeded");
}

TEST(InstanceMeta, ReaderAcceptsTheLenientForms) {
    // Unknown keys are dropped, a repeated map key keeps its later value, a
    // kind may be the object form, the record may be an array, nullable keys take null.
    auto meta = read_instance_meta(
        "{" + required_keys +
        R"(,"future":{"x":[1]},"last_crash":null,"memory_mb":0,"content":{)"
        R"("shaderpacks/s.zip":{"project_id":"p","version_id":"v","version_number":"1","title":"T","kind":{"shader":null}},)"
        R"("mods/a.jar":{"project_id":"old","version_id":"v","version_number":"1","title":"T","kind":"mod"},)"
        R"("mods/a.jar":{"project_id":"new","version_id":"v","version_number":"1","title":"T","kind":"mod"}}} )"
        "\n\t\r");
    ASSERT_TRUE(meta) << meta.error().text();
    // Zero is a valid number here and does not fall back to the default of 4096.
    EXPECT_EQ(meta->memory_mb, 0u);
    ASSERT_EQ(meta->content.size(), 2u);
    // The shader pack comes first in the text, yet the mod is first here: the map orders by key,
    // not by input. The two entries for the mod have become one, which leaves a size of 2.
    EXPECT_EQ(meta->content.begin()->first, "mods/a.jar");
    EXPECT_EQ(meta->content.at("mods/a.jar").project_id, "new");
    EXPECT_EQ(meta->content.at("shaderpacks/s.zip").kind, ContentKind::shader);
    // Reading and saving a record therefore loses the keys this reader does not know.
    EXPECT_EQ(write_instance_meta(*meta)->find("future"), std::string::npos);

    // Array values fill the fields by position: the first six are the required ones and the
    // seventh, 77, is last_played_ms. Fields past the end of the array take their defaults, so
    // seven values are enough where three were not.
    auto array = read_instance_meta(R"(["a","A","1.21","0.16","blank",1,77])");
    ASSERT_TRUE(array) << array.error().text();
    EXPECT_EQ(array->last_played_ms, 77u);
    EXPECT_EQ(array->memory_mb, 4096u);
}

TEST(InstanceMeta, LoadAndSaveGoThroughTheFolder) {
    TempDir dir;
    auto missing = load_instance_meta(dir.path());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "no corvanel.json in " + dir.path().string() + ": No such file or directory");

    write_text(dir / "corvanel.json", fixture("rich_corvanel.json"));
    auto meta = load_instance_meta(dir.path());
    ASSERT_TRUE(meta);
    meta->favorite = false;
    ASSERT_TRUE(save_instance_meta(dir.path(), *meta));
    auto again = load_instance_meta(dir.path());
    // The inner quotes have been unescaped by the load, escaped by the save and unescaped again,
    // so a slip on either side would show here.
    EXPECT_EQ(again->managed, (std::vector<std::string>{"kept \"as\" is", "second"}));
    EXPECT_FALSE(again->favorite);

    // A java path that is not UTF-8 fails before anything is written.
    std::string before = read_text(dir / "corvanel.json");
    meta->java_override = fs::path("/opt/\xff/java");
    auto saved = save_instance_meta(dir.path(), *meta);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().text(), "path contains invalid UTF-8 characters");
    // The old record is still whole, so a failing save must not have opened the file for writing
    // first.
    EXPECT_EQ(read_text(dir / "corvanel.json"), before);
}

// The form is id, account, theme and record, joined by bars. An empty account leaves two bars side
// by side, so "bare||dark|{" has 12 characters and the record's first key starts at offset 12. The
// last 25 characters are the two empty lists and the closing brace.
TEST(InstanceMeta, SnapshotJoinsIdAccountThemeAndCompactRecord) {
    auto meta = *read_instance_meta(fixture("minimal_corvanel.json"));
    std::string text = instance_meta_to_json("bare", "", "dark", meta);
    EXPECT_EQ(text.substr(0, 12), "bare||dark|{");
    EXPECT_EQ(text, instance_meta_to_json("bare", "", "dark", meta));
    // Holds for this fixture because none of its values contains a space; a name with one would
    // keep it.
    EXPECT_EQ(text.find(' '), std::string::npos);
    const std::string head = R"("id":"bare","name":"Bare","minecraft":"1.20.1","fabric_loader")";
    EXPECT_EQ(text.substr(12, head.size()), head);
    EXPECT_EQ(text.substr(text.size() - 25), R"("synced":[],"managed":[]})");
    meta.java_override = fs::path("/\xff");
    // A record that cannot be written gives an empty last part. The caller gets a string with the
    // three other parts and no error.
    EXPECT_EQ(instance_meta_to_json("bare", "u", "dark", meta), "bare|u|dark|");
}

// Each update rewrites the whole record, so two writers that loaded the same state would undo each
// other's change. One thread appends to frozen and the other counts up playtime_ms, 50 times each.
// With load, change and save under one lock both totals reach 50; a lost update would leave one of
// them lower.
TEST(InstanceMetaLocks, TwoWritersThroughTheHelperKeepBothChanges) {
    TempDir dir;
    write_text(dir / "corvanel.json", fixture("minimal_corvanel.json"));
    InstanceMetaLocks locks;
    constexpr int rounds = 50;
    auto writer = [&](bool favorite_side) {
        for (int i = 0; i < rounds; ++i) {
            auto r = update_instance_meta(locks, dir.path(), [&](InstanceMeta& meta) -> Status {
                if (favorite_side)
                    meta.frozen.push_back("f" + std::to_string(i));
                else
                    meta.playtime_ms += 1;
                return {};
            });
            // A fatal assertion in here leaves this writer's lambda only; the other thread runs on
            // and both are still joined.
            ASSERT_TRUE(r) << r.error().text();
        }
    };
    std::thread a(writer, true), b(writer, false);
    a.join();
    b.join();
    auto meta = load_instance_meta(dir.path());
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->frozen.size(), std::size_t(rounds));
    EXPECT_EQ(meta->playtime_ms, std::uint64_t(rounds));

    // One folder spelled two ways shares one lock; a refused change saves nothing.
    EXPECT_EQ(locks.lock_for(dir.path()), locks.lock_for(dir.path() / "." / ""));
    std::string before = read_text(dir / "corvanel.json");
    // The callback has already changed the record in memory when it fails, so the file stays the
    // same only because the save is skipped.
    auto refused = update_instance_meta(locks, dir.path(), [](InstanceMeta& meta) -> Status {
        meta.name = "changed";
        return fail("no");
    });
    EXPECT_FALSE(refused);
    EXPECT_EQ(read_text(dir / "corvanel.json"), before);
}

TEST(LaunchRecords, DoublesAndMapsWriteInTheirFixedForms) {
    FpsResult r;
    r.avg = 0.1;
    // JSON has no NaN, so it is written as null, and null is read back as NaN for this field.
    r.median = std::nan("");
    r.settings = {{"Render distance", "12"}, {"Clouds", "Fast"}};
    std::string json = *write_json_compact(r);
    EXPECT_NE(json.find(R"("avg":0.1,"median":null,)"), std::string::npos) << json;
    // The settings were given in the other order; the writer puts them in key order, so equal maps
    // give equal text.
    EXPECT_NE(json.find(R"("settings":{"Clouds":"Fast","Render distance":"12"})"), std::string::npos);
    auto nan_back = read_json_text<FpsResult>(json);
    ASSERT_TRUE(nan_back) << nan_back.error().text();
    EXPECT_TRUE(std::isnan(nan_back->median));
    // The values are compared exactly, as the text must hold enough digits to restore the same
    // double. 5e-324 is the smallest one above zero. Only avg is compared, because median is still
    // NaN and NaN never equals itself.
    for (double value : {1.0 / 3.0, 143.7, 1e300, 5e-324, 60.0}) {
        r.avg = value;
        auto back = read_json_text<FpsResult>(*write_json_compact(r));
        ASSERT_TRUE(back) << back.error().text();
        EXPECT_EQ(back->avg, value);
    }
    r.avg = 1.0 / 3.0;
    EXPECT_NE(write_json_compact(r)->find(R"("avg":0.3333333333333333,)"), std::string::npos);
    // A whole number keeps its ".0", so the text shows a floating point value. The reader is less
    // strict and takes a plain 60 for a double, as the next case shows.
    r.avg = 60;
    EXPECT_NE(write_json_compact(r)->find(R"("avg":60.0,)"), std::string::npos);

    auto integer_avg = read_json_text<FpsResult>(
        R"({"at_ms":1,"avg":60,"median":1,"low5":0,"min":0,"max":0,"samples":[],"render_distance":0,"window":"0x0",)"
        R"("fullscreen":false,"mods":0,"minecraft":"","java":"","hud":true,"settings":{},"note":""})");
    ASSERT_TRUE(integer_avg) << integer_avg.error().text();
    EXPECT_EQ(integer_avg->avg, 60.0);
    EXPECT_FALSE(integer_avg->preset);

    // Values that are not set are written as null here, while the file index of an instance spec
    // leaves out an absent sha1.
    LaunchTimes t;
    t.at_ms = 5;
    EXPECT_EQ(*write_json_compact(t),
              R"({"at_ms":5,"to_title_ms":null,"to_usable_ms":null,"marks":[],"exit_code":null,"stopped":false})");
    // The times to title and to usable, the exit code and the stopped flag may be absent, but
    // at_ms and marks are needed. A mark is an array of exactly a name and a time, and the time
    // cannot be negative.
    auto old = read_json_text<LaunchTimes>(R"({"at_ms":5,"marks":[["a",1]]})");
    ASSERT_TRUE(old);
    EXPECT_EQ(old->marks, (std::vector<LaunchMark>{{"a", 1}}));
    EXPECT_FALSE(old->stopped);
    EXPECT_FALSE(read_json_text<LaunchTimes>(R"({"at_ms":5,"marks":[["a",-1]]})"));
    EXPECT_FALSE(read_json_text<LaunchTimes>(R"({"at_ms":5,"marks":[["a"]]})"));
    EXPECT_EQ(*write_json_compact(std::optional<Diagnosis>()), "null");
    // A server may also come as an array, with its values in field order.
    auto server = read_json_text<RecentServer>(R"(["a.net",9])");
    ASSERT_TRUE(server);
    EXPECT_EQ(*server, (RecentServer{"a.net", 9}));
}

TEST(ContentRefs, RefsRoundTrip) {
    ContentRef ref{"p", "v", "1.0", "Title \"x\"", std::nullopt, ContentKind::resourcepack};
    std::string text = write_content_ref(ref);
    // This form is indented by two spaces, keeps the empty icon as null, escapes the quotes in the
    // title and ends without a newline.
    EXPECT_EQ(text,
              "{\n  \"project_id\": \"p\",\n  \"version_id\": \"v\",\n  \"version_number\": \"1.0\",\n"
              "  \"title\": \"Title \\\"x\\\"\",\n  \"icon_url\": null,\n  \"kind\": \"resourcepack\"\n}");
    EXPECT_EQ(*read_json_text<ContentRef>(text), ref);
}

TEST(InstanceSpec, CompactFileRoundTripsAndLeavesOutAbsentHashes) {
    std::string text = fixture("rich_instance.json");
    auto launch = read_instance_spec(text);
    ASSERT_TRUE(launch) << launch.error().text();
    // The fixture's second entry has no sha1 key. Writing a null for it would break the byte
    // comparison below.
    EXPECT_FALSE(launch->index[1].sha1);
    EXPECT_EQ(*write_instance_spec(*launch), text);

    auto null_sha = read_instance_spec(
        R"({"name":"n","minecraft":"m","version_type":"t","fabric_loader":"f","java":"j","java_version":"21",)"
        R"("main_class":"c","classpath":[],"game_jar":"g","jvm_args":[],"game_args":[],"asset_index":"1",)"
        R"("index":[{"path":"p","size":1,"mtime_ms":2,"sha1":null}],"extra":1})");
    ASSERT_TRUE(null_sha) << null_sha.error().text();
    // A null digest reads as absent and is then written as no key at all, so this input does not
    // come back byte for byte. The unknown "extra" key is accepted.
    EXPECT_EQ(write_instance_spec(*null_sha)->find("sha1"), std::string::npos);

    auto no_index = read_instance_spec(R"({"name":"n"})");
    // Of the twelve keys left out, the first in field order is the one reported.
    EXPECT_EQ(no_index.error().text().substr(0, 21), "missing field `minecr");
    auto negative = read_instance_spec(R"({"name":"n","minecraft":"m","version_type":"t","fabric_loader":"f",)"
                                       R"("java":"j","java_version":"21","main_class":"c","classpath":[],)"
                                       R"("game_jar":"g","jvm_args":[],"game_args":[],"asset_index":"1",)"
                                       R"("index":[{"path":"p","size":-1,"mtime_ms":2}]})");
    EXPECT_FALSE(negative);
    // The 13 is the number of the spec's fields, so the message changes with them.
    EXPECT_NE(read_instance_spec("[\"n\"]").error().text().find("struct InstanceSpec with 13 elements"),
              std::string::npos);

    TempDir dir;
    auto missing = load_instance_spec(dir.path());
    EXPECT_EQ(missing.error().text(),
              "no instance.json in " + dir.path().string() + "; install it first: No such file or directory");
    EXPECT_EQ(missing.error().kind(), ErrorKind::not_found);  // the page offers Repair for it
    launch->classpath.push_back(fs::path("/lib/\xfe.jar"));
    auto bad = save_instance_spec(dir.path(), *launch);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "path contains invalid UTF-8 characters");
    // Here no file existed before, and the refused save must not leave an empty or partial one
    // behind.
    EXPECT_FALSE(fs::exists(dir / "instance.json"));
}

TEST(InstanceSpec, IndexPathsKeepTheirTextAndTheRulesOfPaths) {
    // Ends inside the open index array, so each use must add an entry and then close both the
    // array and the object.
    std::string head = R"({"name":"n","minecraft":"m","version_type":"t","fabric_loader":"f","java":"j",)"
                       R"("java_version":"21","main_class":"c","classpath":[],"game_jar":"g","jvm_args":[],)"
                       R"("game_args":[],"asset_index":"1","index":[)";
    // Kept byte for byte: no separator is folded, nothing is made absolute.
    auto spec = read_instance_spec(head + R"({"path":"/data//assets/./indexes/19.json","size":0,"mtime_ms":0}]})");
    ASSERT_TRUE(spec) << spec.error().text();
    EXPECT_EQ(spec->index[0].path.string(), "/data//assets/./indexes/19.json");
    // The kept text turns into a real path on request, and the doubled separator and the "." do
    // not disturb it.
    EXPECT_EQ(spec->index[0].path.to_path().filename(), "19.json");
    EXPECT_NE(write_instance_spec(*spec)->find(R"("path":"/data//assets/./indexes/19.json")"), std::string::npos);

    auto number = read_instance_spec(head + R"({"path":7,"size":0,"mtime_ms":0}]})");
    ASSERT_FALSE(number);
    EXPECT_NE(number.error().text().find("path string"), std::string::npos) << number.error().text();

    // Assigning such a path succeeds; the bad byte is noticed when the spec is written, so callers
    // have to check the writer's result.
    spec->index[0].path = fs::path("/lib/\xfe.jar");
    EXPECT_EQ(write_instance_spec(*spec).error().text(), "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace corvanel
