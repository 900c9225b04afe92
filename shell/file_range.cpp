/*
 * Opens a file, seeks to the start of a range and wraps the stream in a GObject filter that counts
 * down the bytes still allowed. Reads and skips draw on that one count, so the consumer sees an
 * ordinary stream that ends with the range. A failed open or seek is returned as an Error.
 */
#include "shell/file_range.hpp"

#include <algorithm>

namespace corvanel {
namespace {

// A filter that passes on at most `left` bytes of its base stream. GIO runs
// the reads of a stream without asynchronous reads of its own on a worker
// thread, so these never block the main loop.
struct RangeStream {
    // GObject needs the parent instance first; that layout is what makes the casts from
    // GInputStream valid.
    GFilterInputStream parent;
    guint64 left;
};

struct RangeStreamClass {
    GFilterInputStreamClass parent_class;
};

G_DEFINE_TYPE(RangeStream, range_stream, G_TYPE_FILTER_INPUT_STREAM)

GInputStream* base_of(GInputStream* stream) {
    return g_filter_input_stream_get_base_stream(G_FILTER_INPUT_STREAM(stream));
}

gssize range_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
    auto* self = reinterpret_cast<RangeStream*>(stream);
    // With 10 bytes left, a request for 4096 becomes 10; if the base then gives only 6, 4 remain
    // for the next read.
    count = static_cast<gsize>(std::min<guint64>(count, self->left));
    // Zero is how a stream reports its end, so the end of the range looks like the end of a file.
    if (count == 0) return 0;
    gssize read = g_input_stream_read(base_of(stream), buffer, count, cancellable, error);
    if (read > 0) self->left -= static_cast<guint64>(read);
    return read;
}

gssize range_stream_skip(GInputStream* stream, gsize count, GCancellable* cancellable, GError** error) {
    auto* self = reinterpret_cast<RangeStream*>(stream);
    // Skipped bytes count too, or later reads would run past the range.
    count = static_cast<gsize>(std::min<guint64>(count, self->left));
    if (count == 0) return 0;
    gssize skipped = g_input_stream_skip(base_of(stream), count, cancellable, error);
    if (skipped > 0) self->left -= static_cast<guint64>(skipped);
    return skipped;
}

void range_stream_class_init(RangeStreamClass* type) {
    auto* stream = G_INPUT_STREAM_CLASS(type);
    stream->read_fn = range_stream_read;
    stream->skip = range_stream_skip;
}

void range_stream_init(RangeStream* self) { self->left = 0; }

// Takes ownership of the error: its text goes into the result before it is freed.
Error gio_error(GError* error, const char* fallback) {
    Error out(error ? error->message : fallback);
    g_clear_error(&error);
    return out;
}

}  // namespace

Result<GInputStream*> open_file_range(const std::filesystem::path& path, ByteRange range) {
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    GFileInputStream* input = g_file_read(file, nullptr, &error);
    g_object_unref(file);
    if (!input) return fail(gio_error(error, "cannot read"));
    if (!g_seekable_seek(G_SEEKABLE(input), static_cast<goffset>(range.first), G_SEEK_SET, nullptr, &error)) {
        g_object_unref(input);
        return fail(gio_error(error, "cannot seek"));
    }
    auto* stream = static_cast<RangeStream*>(g_object_new(range_stream_get_type(), "base-stream", input, nullptr));
    g_object_unref(input);  // the filter holds its own reference
    // range_stream_init leaves the count at 0, so without this the stream would end at once.
    stream->left = range.length();
    return G_INPUT_STREAM(stream);
}

}  // namespace corvanel
