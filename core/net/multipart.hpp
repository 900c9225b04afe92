// multipart/form-data bodies for uploads.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvanel {

struct FormPart {
    std::string name;
    std::string data;
    std::optional<std::string> file_name;
    std::optional<std::string> content_type;
};

struct MultipartBody {
    std::string content_type;  // "multipart/form-data; boundary=…"
    std::string body;
};

// The parts in order, split by `boundary`, which must not occur in any part's
// data (a random one of 16 bytes or more never does in practice).
MultipartBody encode_multipart(const std::vector<FormPart>& parts, const std::string& boundary);

}  // namespace corvanel
