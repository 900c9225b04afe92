#include "core/instances/launch_records.hpp"

namespace corvanel {

// Neither record holds anything that can fail to write.
std::string launch_times_to_json(const LaunchTimes& times) { return *write_json_compact(times); }
std::string fps_result_to_json(const FpsResult& result) { return *write_json_compact(result); }

}  // namespace corvanel
