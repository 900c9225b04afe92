#include "tests/structure/layout_rules.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string_view>

namespace corvanel::structure {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view architecture_doc = "docs/architecture.md";
constexpr std::string_view readme = "README.md";

// One row of the document's folder tables: `folder/` | what it is | may include.
struct FolderRow {
    std::string folder;                // "core/content/", "app/"
    std::vector<std::string> allowed;  // the folders (prefixes) its files may include
    std::size_t line = 0;
};

struct Document {
    std::vector<FolderRow> rows;  // in the document's order
};

std::vector<std::string> read_lines(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The texts between pairs of backticks.
std::vector<std::string> quoted(std::string_view text) {
    std::vector<std::string> out;
    while (true) {
        auto open = text.find('`');
        if (open == text.npos) return out;
        auto close = text.find('`', open + 1);
        if (close == text.npos) return out;
        out.emplace_back(text.substr(open + 1, close - open - 1));
        text.remove_prefix(close + 1);
    }
}

// The cells of a table line "| a | b | c |".
std::vector<std::string_view> cells(std::string_view line) {
    std::vector<std::string_view> out;
    for (auto bar = line.find('|'); bar != line.npos;) {
        auto next = line.find('|', bar + 1);
        if (next == line.npos) break;
        out.push_back(line.substr(bar + 1, next - bar - 1));
        bar = next;
    }
    return out;
}

bool is_layered_folder(const std::string& folder) {
    return folder.ends_with('/') && (starts_with(folder, "core/") || starts_with(folder, "app/"));
}

// Rows are the table lines whose first cell is one backticked core/ or app/
// folder; the last cell lists what its files may include.
Document read_document(const std::vector<std::string>& lines) {
    Document doc;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!starts_with(lines[i], "| `")) continue;
        auto row = cells(lines[i]);
        if (row.size() < 3) continue;
        auto names = quoted(row.front());
        if (names.size() != 1 || !is_layered_folder(names.front())) continue;
        doc.rows.push_back({names.front(), quoted(row.back()), i + 1});
    }
    return doc;
}

std::string at(std::string_view file, std::size_t line) { return std::string(file) + ":" + std::to_string(line); }

// Immediate subfolders of `root`/`dir`, as "dir/name/", in name order.
std::vector<std::string> subfolders(const fs::path& root, const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(root / dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory()) out.push_back(dir + it->path().filename().string() + "/");
    }
    std::sort(out.begin(), out.end());
    return out;
}

void check_document(const Document& doc, const std::vector<std::string>& tree_folders, std::vector<std::string>& out) {
    const std::string doc_name(architecture_doc);
    bool any_core = false, any_app = false;
    std::map<std::string, std::size_t> seen;
    for (const auto& row : doc.rows) {
        any_core = any_core || starts_with(row.folder, "core/");
        any_app = any_app || starts_with(row.folder, "app/");
        if (seen.contains(row.folder)) out.push_back(at(doc_name, row.line) + ": " + row.folder + " has a second row");
        if (starts_with(row.folder, "core/")) {
            // The core table is the order itself: a folder may name only
            // folders of rows above its own.
            for (const auto& allowed : row.allowed) {
                if (!seen.contains(allowed) || !starts_with(allowed, "core/"))
                    out.push_back(at(doc_name, row.line) + ": " + row.folder + " may include " + allowed +
                                  ", which is no core/ folder above it");
            }
        }
        seen.emplace(row.folder, row.line);
        if (std::find(tree_folders.begin(), tree_folders.end(), row.folder) == tree_folders.end())
            out.push_back(at(doc_name, row.line) + ": " + row.folder + " is not in the tree");
    }
    if (!any_core) out.push_back(doc_name + ": no \"may include\" rows for core/ folders");
    if (!any_app) out.push_back(doc_name + ": no \"may include\" rows for app/ folders");
    for (const auto& folder : tree_folders) {
        if (!seen.contains(folder)) out.push_back(folder + ": missing from " + doc_name);
    }
}

// The README's layout table names core/'s folders as `name/` in the core/
// row and app/'s as `app/name/` in the app/ row.
void check_readme(const fs::path& root, const std::vector<std::string>& tree_folders, std::vector<std::string>& out) {
    const std::string name(readme);
    auto lines = read_lines(root / readme);
    auto row_of = [&](std::string_view start) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (starts_with(lines[i], start)) return i;
        return std::nullopt;
    };
    auto core_row = row_of("| `core/` |");
    auto app_row = row_of("| `app/` |");
    if (!core_row) out.push_back(name + ": no layout row for core/");
    if (!app_row) out.push_back(name + ": no layout row for app/");
    for (const auto& folder : tree_folders) {
        bool core = starts_with(folder, "core/");
        auto row = core ? core_row : app_row;
        if (!row || folder == "app/") continue;
        std::string spelt = "`" + (core ? folder.substr(5) : folder) + "`";
        if (lines[*row].find(spelt) == std::string::npos)
            out.push_back(at(name, *row + 1) + ": the layout table does not name " + folder);
    }
}

bool is_source(const fs::path& path) {
    auto ext = path.extension();
    return ext == ".cpp" || ext == ".hpp" || ext == ".h" || ext == ".cc";
}

// The header named by an #include line, with its delimiter ('"' or '<').
std::optional<std::pair<char, std::string>> included(std::string_view line) {
    auto hash = line.find_first_not_of(" \t");
    if (hash == line.npos || line[hash] != '#') return std::nullopt;
    line.remove_prefix(hash + 1);
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    if (!starts_with(line, "include")) return std::nullopt;
    line.remove_prefix(7);
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    if (line.empty() || (line[0] != '"' && line[0] != '<')) return std::nullopt;
    char close = line[0] == '"' ? '"' : '>';
    auto end = line.find(close, 1);
    if (end == line.npos) return std::nullopt;
    return std::pair{line[0], std::string(line.substr(1, end - 1))};
}

bool is_gtk_header(std::string_view header) {
    for (std::string_view family :
         {"gtk/", "gdk/", "gdkx.h", "webkit2/", "webkit/", "libsoup/", "jsc/", "JavaScriptCore/"})
        if (starts_with(header, family)) return true;
    return false;
}

// The deepest documented folder that holds `file`.
const FolderRow* row_of(const Document& doc, const std::string& file) {
    const FolderRow* best = nullptr;
    for (const auto& row : doc.rows) {
        if (starts_with(file, row.folder) && (!best || row.folder.size() > best->folder.size())) best = &row;
    }
    return best;
}

void check_include(const Document& doc, const std::string& file, std::size_t line, char delimiter,
                   const std::string& header, std::vector<std::string>& out) {
    std::string where = at(file, line) + ": ";
    bool core = starts_with(file, "core/"), app = starts_with(file, "app/");
    if (delimiter == '<') {
        if ((core || app) && is_gtk_header(header))
            out.push_back(where + (core ? "core/" : "app/") + " never includes GTK (<" + header + ">)");
        return;
    }
    if (starts_with(header, "app/commands/") && !starts_with(file, "app/commands/") && file != "app/dispatch.cpp") {
        out.push_back(where + "only app/dispatch.cpp and tests include app/commands/ (" + header + ")");
        return;
    }
    if (!core && !app) return;
    if (!starts_with(header, "core/") && !starts_with(header, "app/") && !starts_with(header, "shell/")) return;
    if (core && !starts_with(header, "core/")) {
        out.push_back(where + "core/ never includes " + header.substr(0, header.find('/') + 1) + " (" + header + ")");
        return;
    }
    if (app && starts_with(header, "shell/")) {
        out.push_back(where + "app/ never includes shell/ (" + header + ")");
        return;
    }
    const FolderRow* row = row_of(doc, file);
    if (!row) return;  // reported as a folder missing from the document
    if (starts_with(header, row->folder)) return;
    for (const auto& allowed : row->allowed)
        if (starts_with(header, allowed)) return;
    out.push_back(where + row->folder + " may not include " + header + " (" + std::string(architecture_doc) + ":" +
                  std::to_string(row->line) + ")");
}

void check_includes(const fs::path& root, const Document& doc, std::vector<std::string>& out) {
    std::vector<std::string> files;
    for (std::string_view top : {"app", "bench", "core", "shell", "tools"}) {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(root / top, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->is_regular_file() && is_source(it->path()))
                files.push_back(it->path().lexically_relative(root).generic_string());
        }
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        auto lines = read_lines(root / file);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (auto include = included(lines[i]))
                check_include(doc, file, i + 1, include->first, include->second, out);
        }
    }
}

}  // namespace

std::vector<std::string> check_tree(const fs::path& root) {
    std::vector<std::string> out;
    auto doc_lines = read_lines(root / architecture_doc);
    if (doc_lines.empty()) return {std::string(architecture_doc) + ": missing or empty"};
    Document doc = read_document(doc_lines);

    std::vector<std::string> tree_folders = subfolders(root, "core/");
    tree_folders.push_back("app/");
    for (auto& folder : subfolders(root, "app/")) tree_folders.push_back(std::move(folder));

    check_document(doc, tree_folders, out);
    check_readme(root, tree_folders, out);
    check_includes(root, doc, out);
    return out;
}

}  // namespace corvanel::structure
