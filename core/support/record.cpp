#include "core/support/record.hpp"

namespace corvanel {

// Strings that did not come through the strict reader (file names, say) may
// hold invalid UTF-8; they are written with U+FFFD rather than thrown on.
std::string dump_pretty(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }
std::string dump_compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace corvanel
