// Packs from Modrinth: a resource-pack project's file fetched into the
// Studio's pack cache under the SHA-1 that Modrinth lists for it, so it is the
// same cache file an import of the same zip gives.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <asio/thread_pool.hpp>

#include "core/content/modrinth_records.hpp"
#include "core/content/modrinth_requests.hpp"
#include "core/studio/local_packs.hpp"
#include "core/support/async.hpp"
#include "core/support/error.hpp"

namespace corvanel {

namespace fs = std::filesystem;

// The project's release (else newest) build for resource packs, downloaded
// unless the cache has it already, and the slots it can restyle. A pack with
// none is no error here. The zip is read on `blocking`, which must outlive the call.
Async<Result<PackSlots>> download_studio_pack(fs::path data_dir, ModrinthClient modrinth, std::string cdn_prefix,
                                              asio::thread_pool& blocking, std::string project, std::string title);

}  // namespace corvanel
