// The application state: one per run, shared by every command and task. Each
// member has its own lock, held only for a lookup, a copy or a replacement.
#pragma once

#include <filesystem>

#include "core/instance.hpp"
#include "core/support/http.hpp"

namespace corvanel {

struct App {
    std::filesystem::path data_dir;
    HttpClientPtr http_client;
    InstanceMetaLocks instance_meta_locks;  // every load-change-save of corvanel.json
};

}  // namespace corvanel
