#include "core/instances/crash_records.hpp"

namespace corvanel {

Diagnosis new_diagnosis(std::string cause, std::string confidence, std::string headline, std::string detail) {
    Diagnosis d;
    d.cause = std::move(cause);
    d.confidence = std::move(confidence);
    d.headline = std::move(headline);
    d.detail = std::move(detail);
    return d;
}

}  // namespace corvanel
