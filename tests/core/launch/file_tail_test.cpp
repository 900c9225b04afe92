#include "core/launch/file_tail.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using namespace testing;
using Lines = std::vector<std::string>;

TEST(GameLogFile, TheTailIsReadFromTheEnd) {
    TempDir dir;
    std::string many;
    for (int i = 0; i < 12000; ++i) many += "line " + std::to_string(i) + "\n";
    struct Case {
        std::string title;
        std::optional<std::string> bytes;
        Lines expected;
    };
    Lines last5000;
    for (int i = 7000; i < 12000; ++i) last5000.push_back("line " + std::to_string(i));
    const Case cases[] = {
        {"no file", std::nullopt, {}},
        {"empty", "", {}},
        {"windows line ends", "a\r\nb\r\n", {"a", "b"}},
        {"a last line without a feed", "a\nb", {"a", "b"}},
        {"one carriage return only", "a\r\r\n\n", {"a\r", ""}},
        {"not UTF-8", "\xff ok\n", {"\xEF\xBF\xBD ok"}},
        {"12,000 lines", many, last5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        fs::path file = dir.path() / "log.txt";
        fs::remove(file);
        if (c.bytes) write_text(file, *c.bytes);
        EXPECT_EQ(file_tail_lines(file, 5000), c.expected);
    }
}

}  // namespace
}  // namespace corvanel
