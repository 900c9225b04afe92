// Build-time generator: turns the built interface folder into the shell's
// embedded asset table (each file Brotli-compressed on its own, with its
// content type, plus the digests of its scripts for the page's policy).
//
//   corvanel_embed_assets <dist-dir> <out.cpp>
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/generated_file.hpp"

namespace fs = std::filesystem;

namespace {

struct File {
    std::string path;  // "/assets/x.js"
    std::string plain;
    std::string stored;
};

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return out.str();
}

std::string compress(const std::string& plain) {
    std::string out(BrotliEncoderMaxCompressedSize(plain.size()) + 16, '\0');
    size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                               reinterpret_cast<const uint8_t*>(plain.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data())))
        throw std::runtime_error("brotli compression failed");
    out.resize(size);
    return out;
}

// "'sha256-<base64>'", the form a content-security policy takes.
std::string script_digest(const std::string& plain) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), digest);
    unsigned char b64[64] = {};
    EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
}

std::string content_type(const std::string& path) {
    auto ext = fs::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".html" || ext == ".htm") return "text/html";
    if (ext == ".js" || ext == ".mjs") return "text/javascript";
    if (ext == ".css") return "text/css";
    if (ext == ".png") return "image/png";
    if (ext == ".svg") return "image/svg+xml";
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    if (ext == ".webp") return "image/webp";
    if (ext == ".gif") return "image/gif";
    if (ext == ".ico") return "image/x-icon";
    if (ext == ".ttf" || ext == ".otf") return "application/font-sfnt";
    if (ext == ".woff") return "font/woff";
    if (ext == ".woff2") return "font/woff2";
    if (ext == ".json") return "application/json";
    if (ext == ".wasm") return "application/wasm";
    if (ext == ".txt") return "text/plain";
    return "application/octet-stream";
}

void write_bytes(std::ostream& out, const std::string& bytes) {
    out << "\"";
    int column = 0;
    for (unsigned char c : bytes) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\%03o", c);
        out << buf;
        if (++column == 40) {
            out << "\"\n    \"";
            column = 0;
        }
    }
    out << "\"";
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: corvanel_embed_assets <dist-dir> <out.cpp>\n";
        return 2;
    }
    try {
        fs::path dist = argv[1];
        std::vector<File> files;
        for (const auto& entry : fs::recursive_directory_iterator(dist)) {
            if (!entry.is_regular_file()) continue;
            File file;
            file.path = "/" + fs::relative(entry.path(), dist).generic_string();
            file.plain = read_all(entry.path());
            file.stored = compress(file.plain);
            files.push_back(std::move(file));
        }
        std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.path < b.path; });
        if (files.empty()) throw std::runtime_error("no interface files in " + dist.string());

        std::ostringstream out;
        out << "// Generated from the built interface at build time; do not edit.\n"
            << "#include \"shell/asset_table.hpp\"\n\nnamespace corvanel {\n\n";
        for (size_t i = 0; i < files.size(); ++i) {
            out << "static const char stored_" << i << "[] =\n    ";
            write_bytes(out, files[i].stored);
            out << ";\n";
        }
        out << "\nconst EmbeddedAsset embedded_asset_table[] = {\n";
        for (size_t i = 0; i < files.size(); ++i) {
            out << "    {" << quoted(files[i].path) << ", " << quoted(content_type(files[i].path)) << ", {stored_" << i
                << ", " << files[i].stored.size() << "}, " << files[i].plain.size() << "},\n";
        }
        out << "};\nconst std::size_t embedded_asset_count = " << files.size() << ";\n\n";
        size_t scripts = 0;
        out << "const char* const embedded_script_digest_table[] = {\n";
        for (const auto& file : files) {
            if (content_type(file.path) != "text/javascript") continue;
            out << "    " << quoted(script_digest(file.plain)) << ",  // " << file.path << "\n";
            ++scripts;
        }
        if (scripts == 0) out << "    nullptr,\n";
        out << "};\nconst std::size_t embedded_script_digest_count = " << scripts << ";\n\n}  // namespace corvanel\n";

        corvanel::tools::write_generated(argv[2], out.str());
    } catch (const std::exception& e) {
        std::cerr << "corvanel_embed_assets: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
