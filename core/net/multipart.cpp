/*
 * Builds the whole upload body as one string in memory: for each part a delimiter line, its
 * headers, an empty line and its data.
 */
#include "core/net/multipart.hpp"

namespace corvanel {

MultipartBody encode_multipart(const std::vector<FormPart>& parts, const std::string& boundary) {
    MultipartBody out{"multipart/form-data; boundary=" + boundary, {}};
    for (const auto& part : parts) {
        out.body += "--" + boundary + "\r\n";
        out.body += "Content-Disposition: form-data; name=\"" + part.name + "\"";
        if (part.file_name) out.body += "; filename=\"" + *part.file_name + "\"";
        out.body += "\r\n";
        if (part.content_type) out.body += "Content-Type: " + *part.content_type + "\r\n";
        out.body += "\r\n" + part.data + "\r\n";
    }
    // The trailing dashes mark the end; without parts the body is this line alone.
    out.body += "--" + boundary + "--\r\n";
    return out;
}

}  // namespace corvanel
