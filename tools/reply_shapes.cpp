// Writes the shapes of the commands' replies, from the back end's own field
// tables, for the interface's tests to hold the preview samples to:
//   corvanel_reply_shapes <ui/src/preview/reply-shapes.json>
#include <cstdio>
#include <string>

#include "app/reply_shapes.hpp"
#include "core/support/files.hpp"
#include "core/support/record.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: corvanel_reply_shapes <output.json>\n");
        return 2;
    }
    auto written = corvanel::write_file_atomic(argv[1], corvanel::dump_pretty(corvanel::reply_shapes()) + "\n");
    if (!written) {
        std::fprintf(stderr, "%s\n", written.error().text().c_str());
        return 1;
    }
    return 0;
}
