/*
 * Checks how Modrinth reply texts become typed records, with no server involved. Helpers assemble
 * JSON bodies from fixed members plus whatever a case varies, the readers parse them, and the
 * tests compare the resulting fields or the start of the error text. Later tests go on from
 * records or parsed JSON: choosing a main file and a checksum, writing compact JSON, vetting file
 * names and reading a content kind. The tests share helpers but no state, so their order does not
 * matter.
 */
#include "core/content/modrinth_records.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace corvanel {
namespace {

// Builds a version object from its members after the required ones.
std::string version_with(const std::string& extra, const std::string& files = "[]") {
    // Both arguments are spliced in raw, so extra must be empty or start with a comma, and broken
    // JSON passes through for the malformed cases. Two tests edit the result by character offset
    // and depend on the text starting with {"id":"v1", exactly.
    return R"({"id":"v1","project_id":"p1","version_number":"1.0","version_type":"release","files":)" + files + extra +
           "}";
}

// primary goes in without quotes and so has to be a JSON literal such as true. The digest map
// holds a sha1 and no sha512, which the main file test relies on.
std::string file_json(const std::string& name, const std::string& primary) {
    return R"({"url":"https://cdn.example/)" + name + R"(","filename":")" + name + R"(","primary":)" + primary +
           R"(,"size":10,"hashes":{"sha1":"aa"}})";
}

// A reader of one shape, reduced to "ok" or the error text.
using Reader = std::function<std::string(std::string_view)>;

// Hides the different result types of the readers behind one signature, so that a single table can
// mix version, project and search cases.
template <class F>
Reader reader(F read) {
    return [read](std::string_view body) {
        auto result = read(body);
        return result ? std::string("ok") : result.error().text();
    };
}

// Pins which members may be missing, null, repeated or unknown, and the wording of the error when
// one may not.
TEST(ModrinthRecords, RepliesReadByThePresenceRules) {
    // These need names because the table keeps references to them; a temporary would be gone
    // before the loop runs.
    const Reader version = reader(read_version);
    const Reader project = reader(read_projects);
    const Reader search = reader(read_search_result);
    // Stops inside the first hit. Each use has to add the remaining members and close the hit, the
    // list and the page.
    const std::string hit_start = R"({"hits":[{"project_id":"p","slug":"s","title":"t",)";
    struct Case {
        const Reader& read;
        std::string body;
        std::string outcome;  // "ok" or the start of the error
    };
    // A null list is refused, although an absent one is accepted. Sizes must be written as
    // integers, so 1024.0 fails despite being whole. Repeating a known member is an error,
    // repeating an unknown one is not. Removing 10 characters from offset 1 cuts exactly
    // "id":"v1", and leaves only "ID", which shows that names are case sensitive. For total_hits,
    // 4294967295 is the largest u32 and passes, while one more fails.
    const Case cases[] = {
        {version, version_with(""), "ok"},
        {version, version_with(R"(,"dependencies":null)"), "invalid type: null, expected a sequence"},
        {version, version_with(R"(,"game_versions":null)"), "invalid type: null, expected a sequence"},
        {version, version_with(R"(,"loaders":null)"), "invalid type: null, expected a sequence"},
        {version, version_with("", R"([{"url":"u","filename":"f","size":1,"hashes":{}}])"), "missing field `primary`"},
        {version, version_with("", R"([{"url":"u","filename":"f","primary":true,"hashes":{}}])"),
         "missing field `size`"},
        {version, version_with("", R"([{"url":"u","filename":"f","primary":true,"size":1}])"),
         "missing field `hashes`"},
        {version, version_with("", R"([{"url":"u","filename":"f","primary":true,"size":1024.0,"hashes":{}}])"),
         "invalid type: floating point `1024.0`, expected u64"},
        {version, version_with("", R"([{"url":"u","filename":"f","primary":true,"size":-1,"hashes":{}}])"),
         "invalid value: integer `-1`, expected u64"},
        {version, version_with("", R"([{"url":"u","filename":"f","primary":true,"size":1,"hashes":{"sha1":1}}])"),
         "invalid type: integer `1`, expected a string"},
        {version, version_with(R"(,"dependencies":[{"version_id":null}])"), "missing field `dependency_type`"},
        {version, version_with(R"(,"ID":"x")").replace(1, 10, ""), "missing field `id`"},
        {version, version_with(R"(,"id":"again")"), "duplicate field `id`"},
        {version, version_with(R"(,"extra":1,"extra":2)"), "ok"},
        {version, version_with(R"(,"extra":[1,)"), ""},
        {version, version_with("") + " \n\r\t", "ok"},
        {version, version_with("") + " x", "trailing characters"},
        {version, "", ""},
        {version, "5", "invalid type: integer `5`, expected struct Version"},
        {version, R"(["v1","p1","1.0"])", "invalid length 3, expected struct Version with 8 elements"},
        {project, R"([{"id":"i","slug":"s","title":"t","project_type":"mod","description":null}])",
         "invalid type: null, expected a string"},
        {project, R"([{"id":"i","slug":"s","title":"t"}])", "missing field `project_type`"},
        {project, R"({"id":"i"})", "invalid type: map, expected a sequence"},
        {search, hit_start + R"("project_type":"mod"}],"offset":0,"limit":20,"total_hits":4294967295})", "ok"},
        {search, hit_start + R"("project_type":"mod"}],"offset":0,"limit":20,"total_hits":4294967296})",
         "invalid value: integer `4294967296`, expected u32"},
        {search, hit_start + R"("project_type":"mod"}],"offset":0,"limit":20})", "missing field `total_hits`"},
        {search,
         R"({"hits":[{"project_id":"p","slug":"s","project_type":"mod"}],"offset":0,"limit":20,"total_hits":1})",
         "missing field `title`"},
        {search, R"({"hits":[5],"offset":0,"limit":20,"total_hits":1})",
         "invalid type: integer `5`, expected struct SearchHit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        std::string outcome = c.read(c.body);
        // Only the prefix is compared, so a case can leave out the position that follows the
        // message. An empty expectation matches any text here, which is why the next check
        // separately demands a failure.
        EXPECT_EQ(outcome.substr(0, c.outcome.size()), c.outcome);
        if (c.outcome != "ok") {
            EXPECT_NE(outcome, "ok");
            // An empty body is exempt from the position check; the other failing bodies must say
            // where reading stopped.
            if (!c.body.empty()) {
                EXPECT_NE(outcome.find(" at line "), std::string::npos) << outcome;
            }
        }
    }
}

// Leaving a member out differs from sending null: here absence gives an empty value, while the
// table above shows null refused for the lists.
TEST(ModrinthRecords, AbsentKeysTakeTheirDefaults) {
    auto version = read_version(version_with(R"(,"dependencies":[{"version_id":null,"dependency_type":"optional"}])"));
    ASSERT_TRUE(version) << version.error().text();
    // The files list is present but empty in this body, whereas game_versions and loaders are
    // missing altogether.
    EXPECT_TRUE(version->game_versions.empty() && version->loaders.empty() && version->files.empty());
    EXPECT_EQ(version->dependencies.at(0), (Dependency{std::nullopt, std::nullopt, "optional"}));
    // A version without files has no main file, so callers have to test the pointer before using
    // it.
    EXPECT_EQ(main_file(*version), nullptr);

    // The three projects differ in icon_url: absent, null and an empty string. The first two read
    // as no value, but the empty string is kept as a value of its own.
    auto projects = read_projects(R"([{"id":"a","slug":"a","title":"A","project_type":"mod"},)"
                                  R"({"id":"b","slug":"b","title":"B","project_type":"mod","icon_url":null},)"
                                  R"({"id":"c","slug":"c","title":"C","project_type":"mod","icon_url":""}])");
    ASSERT_TRUE(projects) << projects.error().text();
    EXPECT_EQ(projects->at(0).description, "");
    EXPECT_EQ(projects->at(0).icon_url, std::nullopt);
    EXPECT_EQ(projects->at(1).icon_url, std::nullopt);
    EXPECT_EQ(projects->at(2).icon_url, std::string());

    auto page = read_search_result(
        R"({"hits":[{"project_id":"p","slug":"s","title":"T","project_type":"mod"}],"offset":3,"limit":20,"total_hits":4})");
    ASSERT_TRUE(page) << page.error().text();
    // The initialiser is positional, so a reordered or inserted SearchHit field breaks this line.
    // The blanks, the zero and the empty list are the defaults for members the body omits.
    EXPECT_EQ(page->hits.at(0), (SearchHit{"p", "s", "T", "", std::nullopt, 0, "", {}, "mod", ""}));
}

TEST(ModrinthRecords, MainFileIsTheFirstPrimaryElseTheFirst) {
    struct Case {
        std::vector<std::string> primary;
        std::string expected;
    };
    // With false, true, true the answer is f1: the second true no longer matters. With no primary
    // at all the first file, f0, is taken.
    const Case cases[] = {
        {{"false", "true", "true"}, "f1"},
        {{"false", "false"}, "f0"},
        {{"true"}, "f0"},
    };
    for (const auto& c : cases) {
        // File names come from the position, f0, f1 and so on, so an expected name directly states
        // the chosen index.
        std::string files = "[";
        for (std::size_t i = 0; i < c.primary.size(); ++i)
            files += (i ? "," : "") + file_json("f" + std::to_string(i), c.primary[i]);
        files += "]";
        SCOPED_TRACE(files);
        auto version = read_version(version_with("", files));
        ASSERT_TRUE(version) << version.error().text();
        // Has to be a fatal check, since the lines below dereference the pointer.
        ASSERT_NE(main_file(*version), nullptr);
        EXPECT_EQ(main_file(*version)->filename, c.expected);
        EXPECT_EQ(file_digest(*main_file(*version), "sha1"), "aa");
        // Asking for a digest the reply did not carry gives no value instead of an empty string.
        EXPECT_EQ(file_digest(*main_file(*version), "sha512"), std::nullopt);
    }
}

// The stronger digest wins when both are usable, and a file with neither is an error, so a caller
// cannot go on without something to compare.
TEST(ModrinthRecords, AFileIsCheckedBySha512ElseSha1AndNeverUnchecked) {
    struct Case {
        std::map<std::string, std::string> hashes;
        HashKind kind;
        std::string hex;
    };
    // In the second case sha512 is present but blank. It counts as missing, so the choice falls
    // back to the sha1 value 11.
    const Case cases[] = {
        {{{"sha1", "11"}, {"sha512", "55"}}, HashKind::sha512, "55"},
        {{{"sha1", "11"}, {"sha512", ""}}, HashKind::sha1, "11"},
        {{{"sha1", "11"}}, HashKind::sha1, "11"},
    };
    for (const auto& c : cases) {
        auto hash = checked_file_hash(VersionFile{"u", "x.zip", true, 1, c.hashes});
        ASSERT_TRUE(hash) << hash.error().text();
        EXPECT_EQ(hash->kind, c.kind);
        EXPECT_EQ(hash->hex, c.hex);
    }
    // Three ways to have nothing usable: no digests, only a kind that is not consulted, and both
    // known kinds blank. All give the same error, which names the file.
    for (const auto& hashes :
         std::vector<std::map<std::string, std::string>>{{}, {{"sha256", "22"}}, {{"sha1", ""}, {"sha512", ""}}}) {
        auto hash = checked_file_hash(VersionFile{"u", "x.zip", true, 1, hashes});
        ASSERT_FALSE(hash);
        EXPECT_EQ(hash.error().text(), "x.zip has no hash");
    }
}

TEST(ModrinthRecords, HashMapKeepsTheLaterVersionOfARepeatedHash) {
    // The second value is the same version with the two characters at offset 7 changed, turning v1
    // into v2. A repeated key is allowed in this map, unlike a repeated id inside one version.
    auto map = read_versions_by_hash(R"({"aa":)" + version_with("") + R"(,"aa":)" +
                                     version_with("").replace(7, 2, "v2") + "}");
    ASSERT_TRUE(map) << map.error().text();
    ASSERT_EQ(map->size(), 1u);
    EXPECT_EQ(map->at("aa").id, "v2");
}

TEST(ModrinthRecords, SearchPageIsWrittenWithEveryFieldInOrder) {
    // The input is deliberately out of order, carries an unknown member and leaves several out.
    // The output must follow the fixed order, drop extra, and write the defaults explicitly,
    // including null for the second hit's icon.
    auto page = read_search_result(
        R"({"total_hits":2,"hits":[{"slug":"s","project_id":"p","title":"T","project_type":"mod","downloads":7,)"
        R"("categories":["a"],"icon_url":"https://i/x.png","extra":1},)"
        R"({"project_id":"q","slug":"r","title":"U","project_type":"shader"}],"offset":0,"limit":20})");
    ASSERT_TRUE(page) << page.error().text();
    EXPECT_EQ(*write_json_compact(*page),
              R"({"hits":[{"project_id":"p","slug":"s","title":"T","description":"","icon_url":"https://i/x.png",)"
              R"("downloads":7,"author":"","categories":["a"],"project_type":"mod","date_modified":""},)"
              R"({"project_id":"q","slug":"r","title":"U","description":"","icon_url":null,"downloads":0,)"
              R"("author":"","categories":[],"project_type":"shader","date_modified":""}],)"
              R"("offset":0,"limit":20,"total_hits":2})");
}

TEST(ModrinthRecords, VersionRowsTakeOnlyStringMembers) {
    // This path works on parsed JSON and does not fail on a wrong type: a number, null or object
    // in a wanted member becomes an empty string. Elements that are not objects still yield a
    // blank row, so five elements give five rows.
    auto array = parse_json_strict(
        R"([{"id":"a","version_number":"1","version_type":"release","date_published":"2024-01-01T00:00:00Z","x":1},)"
        R"({"id":"b","version_number":2,"version_type":null,"date_published":{}},"text",7,[]])");
    ASSERT_TRUE(array);
    auto rows = project_version_rows(*array);
    EXPECT_EQ(*write_json_compact(rows),
              R"([{"id":"a","version_number":"1","version_type":"release","date_published":"2024-01-01T00:00:00Z"},)"
              R"({"id":"b","version_number":"","version_type":"","date_published":""},)"
              R"({"id":"","version_number":"","version_type":"","date_published":""},)"
              R"({"id":"","version_number":"","version_type":"","date_published":""},)"
              R"({"id":"","version_number":"","version_type":"","date_published":""}])");
    // An empty list must still be written as an array.
    EXPECT_EQ(*write_json_compact(std::vector<ProjectVersionRow>()), "[]");
}

TEST(ModrinthRecords, FileNamesThatCouldLeaveTheirFolderAreRefused) {
    // The last name holds a NUL byte. Its explicit length of 3 is needed, because building from
    // the literal alone would stop at the NUL and test plain "a".
    for (std::string name :
         std::vector<std::string>{"", ".", "..", "a/b", "/abs", "a:b", "a\\b", std::string("a\0b", 3)}) {
        SCOPED_TRACE(name);
        auto checked = check_file_name(name);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().text(), "bad file name: " + name);
    }
    // Dots are refused only when they make up the whole name, so a leading or inner pair passes,
    // as do spaces, brackets and non-ASCII letters.
    for (std::string name : {"sodium-0.6.jar", "..hidden", "a..b", "Pack (1).zip", "é.jar"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(check_file_name(name));
    }
}

TEST(ModrinthRecords, ContentKindReadsTheNameOrTheObjectForm) {
    // The same kind may arrive as a bare string or as an object whose single key is the name and
    // whose value is null.
    EXPECT_EQ(read_content_kind(Json("shader")), ContentKind::shader);
    EXPECT_EQ(read_content_kind(Json::parse(R"({"resourcepack":null})")), ContentKind::resourcepack);
    // The entries are JSON texts, so the inner quotes matter. Matching is case sensitive, and the
    // object form fails when its value is not null, as in {"mod":1}.
    for (const char* bad : {R"("Mod")", R"("datapack")", "null", "1", R"({"mod":1})"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(read_content_kind(Json::parse(bad)));
    }
}

}  // namespace
}  // namespace corvanel
