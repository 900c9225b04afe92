/*
 * Lower-cases text with ICU's full mapping, falling back to ASCII lower-casing of the same
 * repaired text when ICU fails.
 */
#include "core/support/unicode.hpp"

#include <unicode/ucasemap.h>

#include <memory>

#include "core/support/text.hpp"

namespace corvanel {

std::string unicode_lower(std::string_view text) {
    std::string valid = to_valid_utf8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, void (*)(UCaseMap*)> map(ucasemap_open("", 0, &status), ucasemap_close);
    if (U_FAILURE(status)) return to_lower_ascii(valid);
    // The result can outgrow its input: U+0130 takes two bytes, its lower-case form three. The 16
    // spare bytes usually avoid a second pass.
    std::string out(valid.size() + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = U_ZERO_ERROR;
        int32_t length = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), valid.data(),
                                              static_cast<int32_t>(valid.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            // ICU reports the full length even on overflow, so the second attempt fits.
            out.assign(static_cast<std::size_t>(length) + 1, '\0');
            continue;
        }
        if (U_FAILURE(status)) break;
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return to_lower_ascii(valid);
}

}  // namespace corvanel
