#include "core/auth.hpp"

namespace corvanel {

Store load_accounts(const std::filesystem::path& /*data_dir*/) { return Store{}; }

}  // namespace corvanel
