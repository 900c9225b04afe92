/*
 * Checks that a stream opened on part of a file yields those bytes and then ends, whether it is
 * read in chunks, skipped over or read asynchronously. Ranges count from zero and include both
 * ends. A missing file is refused on opening, while a file that shrinks later just ends the stream
 * sooner. The tests own the streams they open and unref them.
 */
#include "shell/file_range.hpp"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::TempDir;
using testing::write_text;

// Reads until the stream reports its end (0) or an error (-1); both stop the loop, so an error
// shows up as missing bytes in the comparison. The chunk must be above zero, since a read of zero
// bytes returns 0 at once.
std::string read_all(GInputStream* stream, gsize chunk) {
    std::string out;
    std::string buffer(chunk, '\0');
    while (true) {
        gssize n = g_input_stream_read(stream, buffer.data(), chunk, nullptr, nullptr);
        if (n <= 0) break;
        out.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return out;
}

TEST(FileRange, YieldsExactlyTheRangeAndEnds) {
    TempDir dir;
    write_text(dir / "song.ogg", "0123456789");
    struct Case {
        ByteRange range;
        gsize chunk;
        std::string bytes;
    };
    // The range {2, 5} holds 5 - 2 + 1 = 4 bytes. The chunk of 3 does not divide the ten bytes
    // evenly, so the last read is a short one, and {9, 9} is the single last byte.
    for (const auto& c : {Case{{2, 5}, 64, "2345"}, Case{{0, 9}, 3, "0123456789"}, Case{{9, 9}, 1, "9"}}) {
        SCOPED_TRACE(c.bytes);
        auto stream = open_file_range(dir / "song.ogg", c.range);
        ASSERT_TRUE(stream) << stream.error().text();
        EXPECT_EQ(read_all(*stream, c.chunk), c.bytes);
        g_object_unref(*stream);
    }

    auto skipped = open_file_range(dir / "song.ogg", {3, 6});
    ASSERT_TRUE(skipped);
    // A skip is cut at the end of the range, not of the file: 100 is asked for, but 3 to 6 holds 4
    // bytes.
    EXPECT_EQ(g_input_stream_skip(*skipped, 100, nullptr, nullptr), 4);
    EXPECT_EQ(read_all(*skipped, 8), "");
    g_object_unref(*skipped);

    EXPECT_FALSE(open_file_range(dir / "missing.ogg", {0, 1}));
}

TEST(FileRange, AFileThatShrankEndsEarly) {
    TempDir dir;
    write_text(dir / "clip.webm", "0123456789");
    // Six bytes are asked for, 4 to 9. After the rewrite the file has eight, so just 4 to 7 are
    // left to read.
    auto stream = open_file_range(dir / "clip.webm", {4, 9});
    ASSERT_TRUE(stream);
    write_text(dir / "clip.webm", "01234567");  // rewritten in place, shorter
    EXPECT_EQ(read_all(*stream, 64), "4567");
    g_object_unref(*stream);
}

// WebKit reads response bodies asynchronously; the range stream answers those
// reads from a worker thread.
TEST(FileRange, AsynchronousReadsDeliverTheRange) {
    TempDir dir;
    write_text(dir / "a.png", std::string(100'000, 'a') + std::string(50'000, 'b'));
    // The range straddles the change of letter at offset 100,000: 99,990 to 99,999 are ten a's,
    // and 100,000 to 100,009 ten b's.
    auto stream = open_file_range(dir / "a.png", {99'990, 100'009});
    ASSERT_TRUE(stream);
    GMainContext* context = g_main_context_new();
    // GIO delivers the result to the context that was the thread's default when the read began.
    // Without this push the callback would go to the global context, and the loop below would wait
    // forever.
    g_main_context_push_thread_default(context);
    struct Outcome {
        std::string bytes;
        bool done = false;
    } outcome;
    g_input_stream_read_bytes_async(
        *stream, 4096, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* out = static_cast<Outcome*>(data);
            GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, nullptr);
            gsize size = 0;
            auto* raw = static_cast<const char*>(bytes ? g_bytes_get_data(bytes, &size) : nullptr);
            if (raw) out->bytes.assign(raw, size);
            if (bytes) g_bytes_unref(bytes);
            // Set on failure too, so that a failed read ends the loop and shows as empty bytes in
            // the comparison.
            out->done = true;
        },
        &outcome);
    while (!outcome.done) g_main_context_iteration(context, TRUE);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    EXPECT_EQ(outcome.bytes, std::string(10, 'a') + std::string(10, 'b'));
    g_object_unref(*stream);
}

}  // namespace
}  // namespace corvanel
