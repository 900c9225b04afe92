/*
 * Checks the table of brotli-compressed interface files and the page policy that goes with them. A
 * request path is looked up through an EmbeddedAssetIndex built over the table, resolve_asset
 * tries several candidates in turn, and decompress_asset unpacks the entry found. Fixture supplies
 * a small table for the lookup and unpacking tests, while the later tests read the built-in table
 * and shell_config. Script digests tie the two halves together: they are taken over the unpacked
 * scripts and end up as sources in the policy.
 */
#include "shell/asset_table.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <deque>

#include "shell/shell_config.hpp"
#include "shell/shell_context.hpp"

namespace corvanel {
namespace {

std::string brotli(const std::string& plain) {
    std::string out(BrotliEncoderMaxCompressedSize(plain.size()) + 16, '\0');
    // Passes the capacity in and brings the written length back, which is why the buffer is cut to
    // it afterwards.
    size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                                      reinterpret_cast<const uint8_t*>(plain.data()), &size,
                                      reinterpret_cast<uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

// Builds a policy source the way a browser compares it: the SHA-256 of the plain text, in base64
// and single quotes.
std::string sha256_source(const std::string& plain) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), digest);
    // A 32-byte digest becomes 44 characters plus the closing NUL that EVP_EncodeBlock writes, so
    // 64 bytes are enough and the buffer can be read as a C string.
    unsigned char b64[64] = {};
    EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
}

// A small interface: a page, a script, a sub-page and a folder with its own index.
struct Fixture {
    // Adding to the end of a deque leaves the earlier strings where they are, so table entries
    // that refer to them stay valid while the fixture grows.
    std::deque<std::string> stored;
    std::vector<EmbeddedAsset> table;
    void add(const char* path, const char* type, const std::string& plain) {
        // The compressed text is stored first because the entry is built from stored.back(). The
        // size recorded with it is that of the plain text.
        stored.push_back(brotli(plain));
        table.push_back({path, type, stored.back(), plain.size()});
    }
    Fixture() {
        add("/index.html", "text/html", "<!doctype html><title>Corvanel Client</title>");
        add("/assets/index-Bk-OgAIl.js", "text/javascript", "console.log('hi')");
        add("/about.html", "text/html", "about");
        add("/docs/index.html", "text/html", "docs");
    }
};

TEST(AssetTable, RequestPathsFindTheirFileOrFallBackToTheIndex) {
    Fixture f;
    EmbeddedAssetIndex index(f.table);
    struct Case {
        std::string request;
        std::string served;
        size_t misses;
    };
    // The last number counts the candidates that failed before the hit. "/docs" misses as itself
    // and as /docs.html, then matches /docs/index.html, so it has 2; an unknown path also misses
    // that one and falls back to /index.html after 3. An empty request goes to the index with no
    // miss.
    for (const Case& c : std::vector<Case>{{"/", "/index.html", 2},
                                           {"", "/index.html", 0},
                                           {"/index.html", "/index.html", 0},
                                           {"/assets/index-Bk-OgAIl.js", "/assets/index-Bk-OgAIl.js", 0},
                                           {"/about", "/about.html", 1},
                                           {"/docs", "/docs/index.html", 2},
                                           {"/library/instance/abc", "/index.html", 3}}) {
        SCOPED_TRACE(c.request);
        std::vector<std::string> misses;
        const auto* asset = resolve_asset(index, c.request, &misses);
        ASSERT_NE(asset, nullptr);
        EXPECT_EQ(asset->path, c.served);
        EXPECT_EQ(misses.size(), c.misses);
    }
}

TEST(AssetTable, FallbackLogNamesThePathAndTheNextCandidate) {
    Fixture f;
    EmbeddedAssetIndex index(f.table);
    std::vector<std::string> misses;
    resolve_asset(index, "/nope", &misses);
    // Must stop the test on a mismatch, as the messages are read by index below.
    ASSERT_EQ(misses.size(), 3u);
    EXPECT_EQ(misses[0], "asset /nope not found as /nope, trying /nope.html");
    EXPECT_EQ(misses[2], "asset /nope not found as /nope/index.html, trying /index.html");
}

TEST(AssetTable, WithoutAnIndexPageAStrayPathIsNotFound) {
    Fixture f;
    // Removes /index.html, the first entry added, before the index is built. With the last
    // candidate gone the lookup returns null.
    f.table.erase(f.table.begin());
    EmbeddedAssetIndex index(f.table);
    EXPECT_EQ(resolve_asset(index, "/nope"), nullptr);
}

TEST(AssetTable, StoredFilesDecompressToTheirPlainBytesAndCorruptionIsAnError) {
    Fixture f;
    auto plain = decompress_asset(f.table[1]);
    ASSERT_TRUE(plain) << plain.error().text();
    EXPECT_EQ(*plain, "console.log('hi')");

    // Works on a copy, so the good entry stays in the table for the next case.
    EmbeddedAsset broken = f.table[1];
    std::string garbage = "not brotli at all";
    broken.stored = garbage;
    EXPECT_FALSE(decompress_asset(broken));
    // Starts again from the good entry so that only the size is wrong: the stream unpacks to 17
    // bytes while the entry claims 18.
    broken = f.table[1];
    broken.plain_size += 1;  // a table that disagrees with its stream
    EXPECT_FALSE(decompress_asset(broken));
}

TEST(AssetTable, OnlyHtmlFilesCarryThePolicy) {
    Fixture f;
    EXPECT_TRUE(is_html_asset(f.table[0]));
    EXPECT_FALSE(is_html_asset(f.table[1]));
}

TEST(PagePolicy, ScriptSourcesAreAddedAsTheLastDirective) {
    EXPECT_EQ(page_policy("default-src 'self'; font-src 'self'", {"'self'", "'sha256-abc='"}),
              "default-src 'self'; font-src 'self'; script-src 'self' 'sha256-abc='");
    // With no configured policy there must be no leading separator.
    EXPECT_EQ(page_policy("", {"'self'"}), "script-src 'self'");
}

TEST(PagePolicy, ConfiguredPolicyHasSixDirectivesInOrderAndNoScriptSource) {
    std::string csp = shell_config.csp;
    std::vector<std::string> names;
    size_t start = 0;
    // Splits the policy at each "; " and keeps the word before the first space. After the last
    // directive no separator is found, so the rest of the text is taken and the loop ends.
    while (start < csp.size()) {
        size_t end = csp.find("; ", start);
        std::string directive = csp.substr(start, end == std::string::npos ? std::string::npos : end - start);
        names.push_back(directive.substr(0, directive.find(' ')));
        if (end == std::string::npos) break;
        start = end + 2;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"default-src", "img-src", "style-src", "media-src", "font-src",
                                               "connect-src"}));
    EXPECT_NE(csp.find("style-src 'self' 'unsafe-inline'"), std::string::npos);
    EXPECT_NE(csp.find("img-src 'self' data: asset: "), std::string::npos);
    // page_policy appends script-src itself, and browsers ignore a directive that repeats an
    // earlier name, so one configured here would make the appended digests useless.
    EXPECT_EQ(csp.find("script-src"), std::string::npos);
    EXPECT_EQ(csp.find("'unsafe-eval'"), std::string::npos);

    auto context = build_shell_context();
    // Only the beginning is compared, because the digests that may follow depend on the embedded
    // scripts.
    EXPECT_TRUE(context.page_policy.starts_with(csp + "; script-src 'self'"));
}

// The digests the policy carries are those of the scripts as served.
TEST(EmbeddedAssets, EveryScriptDigestMatchesTheServedScript) {
    std::vector<std::string> served;
    for (const auto& asset : embedded_assets()) {
        // The view makes this a comparison of text; two C strings would be compared by address.
        if (std::string_view(asset.content_type) != "text/javascript") continue;
        auto plain = decompress_asset(asset);
        ASSERT_TRUE(plain) << asset.path;
        // Hashed after unpacking, since a browser checks the script text it runs and not the
        // stored form.
        served.push_back(sha256_source(*plain));
    }
    // Without this, two empty lists would count as a match.
    EXPECT_FALSE(served.empty());
    // The order counts too: digests have to be listed as the scripts appear in the table.
    EXPECT_EQ(served, embedded_script_digests());
    EmbeddedAssetIndex index(embedded_assets());
    const auto* page = resolve_asset(index, "/");
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(page->path, "/index.html");
    EXPECT_STREQ(page->content_type, "text/html");
}

TEST(ShellConfig, WindowMatchesTheLauncherWindow) {
    const auto& w = shell_config.window;
    EXPECT_STREQ(w.label, "main");
    EXPECT_STREQ(w.title, "Corvanel Client");
    EXPECT_STREQ(shell_config.product_name, "Corvanel Client");
    EXPECT_EQ(w.width, 1280);
    EXPECT_EQ(w.height, 800);
    EXPECT_EQ(w.min_width, 960);
    EXPECT_EQ(w.min_height, 600);
    EXPECT_TRUE(w.center);
    EXPECT_STREQ(w.theme, "dark");
    EXPECT_STREQ(w.background_color, "#17181d");
    // The argument string is compared by its length alone, 105 characters.
    EXPECT_EQ(std::string(w.additional_browser_args).size(), 105u);
}

}  // namespace
}  // namespace corvanel
