#include "core/accounts/store.hpp"

namespace corvanel {

Store load_accounts(const std::filesystem::path& /*data_dir*/) { return Store{}; }

}  // namespace corvanel
