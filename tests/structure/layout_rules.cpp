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

// One row of the document's folder tables: its members | what it is | may
// include. A member is a folder ("core/content/", "app/launch/") or, in app/,
// one module named without its extension ("app/state" for app/state.hpp and
// app/state.cpp).
struct FolderRow {
    std::string folder;                // the first member, which names the row
    std::vector<std::string> members;  // every member, the first included
    std::vector<std::string> allowed;  // the folders (prefixes) its files may include
    std::size_t line = 0;
    std::size_t app_rank = 0;  // app/ rows: its place in the order, from 1 at the bottom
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

bool is_app_module(const std::string& name) {
    return starts_with(name, "app/") && !name.ends_with('/') && name.find('.') == std::string::npos;
}

// Rows are the table lines whose first cell is one backticked core/ folder, or
// backticked app/ members (folders and modules); the last cell lists what its
// files may include. app/ rows are in order: each also may include its own
// row and the rows above it.
Document read_document(const std::vector<std::string>& lines) {
    Document doc;
    std::size_t app_rank = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!starts_with(lines[i], "| `")) continue;
        auto row = cells(lines[i]);
        if (row.size() < 3) continue;
        auto names = quoted(row.front());
        if (names.empty()) continue;
        bool app = std::all_of(names.begin(), names.end(), [](const std::string& name) {
            return starts_with(name, "app/") && (is_layered_folder(name) || is_app_module(name));
        });
        if (!app && (names.size() != 1 || !is_layered_folder(names.front()))) continue;
        doc.rows.push_back({names.front(), names, quoted(row.back()), i + 1, app ? ++app_rank : 0});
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

std::string missing_from(const std::string& name, const std::string& doc_name) {
    std::string line = name;
    line += ": missing from " + doc_name;
    return line;
}

void check_document(const Document& doc, const std::vector<std::string>& tree_folders,
                    const std::vector<std::string>& tree_modules, std::vector<std::string>& out) {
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
        for (const auto& member : row.members) {
            if (member != row.folder && seen.contains(member))
                out.push_back(at(doc_name, row.line) + ": " + member + " has a second row");
            seen.emplace(member, row.line);
            bool in_tree = is_app_module(member)
                               ? std::find(tree_modules.begin(), tree_modules.end(), member) != tree_modules.end()
                               : std::find(tree_folders.begin(), tree_folders.end(), member) != tree_folders.end();
            if (!in_tree) out.push_back(at(doc_name, row.line) + ": " + member + " is not in the tree");
        }
    }
    if (!any_core) out.push_back(doc_name + ": no \"may include\" rows for core/ folders");
    if (!any_app) out.push_back(doc_name + ": no \"may include\" rows for app/ folders");
    bool app_modules_rowed = std::any_of(doc.rows.begin(), doc.rows.end(), [](const FolderRow& row) {
        return std::any_of(row.members.begin(), row.members.end(), is_app_module);
    });
    for (const auto& folder : tree_folders) {
        // app/'s own files may have rows of their own instead of one for app/.
        if (folder == "app/" && app_modules_rowed) continue;
        if (!seen.contains(folder)) out.push_back(missing_from(folder, doc_name));
    }
    if (!app_modules_rowed) return;
    for (const auto& module : tree_modules) {
        bool top = module.find('/', 4) == std::string::npos;
        if (top && !seen.contains(module)) out.push_back(missing_from(module, doc_name));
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

// The file's name without its extension: "app/state" for "app/state.hpp".
std::string module_of(const std::string& file) {
    auto dot = file.rfind('.');
    auto slash = file.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return file;
    return file.substr(0, dot);
}

// The row that holds `file` and the member it is under: its module's own
// member, else the deepest documented folder.
struct Placed {
    const FolderRow* row = nullptr;
    std::string member;
};
Placed row_of(const Document& doc, const std::string& file) {
    Placed best;
    std::size_t best_length = 0;
    std::string module = module_of(file);
    for (const auto& row : doc.rows) {
        for (const auto& member : row.members) {
            bool holds = is_app_module(member) ? module == member : starts_with(file, member);
            std::size_t length = member.size() + (is_app_module(member) ? 1 : 0);
            if (holds && length > best_length) {
                best = {&row, member};
                best_length = length;
            }
        }
    }
    return best;
}

// The app/ members one includes, for the check that no two include each other.
using MemberArrows = std::set<std::pair<std::string, std::string>>;

void check_include(const Document& doc, const std::string& file, std::size_t line, char delimiter,
                   const std::string& header, MemberArrows& arrows, std::vector<std::string>& out) {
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
    auto [row, member] = row_of(doc, file);
    if (!row) return;  // reported as a folder missing from the document
    if (row->app_rank) {
        auto target = row_of(doc, header);
        if (target.row && target.row->app_rank && target.member != member) arrows.emplace(member, target.member);
        // app/'s rows are the order: its own and those above it.
        if (target.row && target.row->app_rank && target.row->app_rank <= row->app_rank) return;
    }
    if (!row->app_rank && starts_with(header, row->folder)) return;
    for (const auto& allowed : row->allowed)
        if (starts_with(header, allowed)) return;
    out.push_back(where + member + " may not include " + header + " (" + std::string(architecture_doc) + ":" +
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
    MemberArrows arrows;
    for (const auto& file : files) {
        auto lines = read_lines(root / file);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (auto include = included(lines[i]))
                check_include(doc, file, i + 1, include->first, include->second, arrows, out);
        }
    }
    for (const auto& [from, to] : arrows)
        if (from < to && arrows.contains({to, from})) {
            std::string pair = from;
            pair += " and " + to + " include each other";
            out.push_back(std::move(pair));
        }
}

// Every app/ module at any depth, as "app/launch/launch" for its .hpp and .cpp.
std::vector<std::string> app_modules(const fs::path& root) {
    std::set<std::string> modules;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root / "app", ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file() && is_source(it->path()))
            modules.insert(module_of(it->path().lexically_relative(root).generic_string()));
    }
    return {modules.begin(), modules.end()};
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

    check_document(doc, tree_folders, app_modules(root), out);
    check_readme(root, tree_folders, out);
    check_includes(root, doc, out);
    return out;
}

}  // namespace corvanel::structure
