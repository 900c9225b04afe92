// The standard reason phrases of HTTP status codes.
#pragma once

#include <string_view>

namespace corvanel {

// "Bad Request" for 400; empty for a code the HTTP registry does not name.
std::string_view http_reason_phrase(long status);

}  // namespace corvanel
