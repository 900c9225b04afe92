# Precompiled headers: the third-party headers nearly every unit includes and
# that cost seconds to parse each time (nlohmann/json, tl::expected, Asio's
# coroutine parts, and GoogleTest for the tests). Only library headers go in,
# never our own, so a unit that forgets one of its own includes still fails.
# CORVANEL_PRECOMPILE=OFF builds without them, which shows a unit that forgets
# a library include.
option(CORVANEL_PRECOMPILE "Precompile the heavy third-party headers" ON)

set(corvanel_precompiled_headers
  <algorithm> <filesystem> <functional> <map> <memory> <mutex> <optional> <string> <string_view> <vector>
  <nlohmann/json.hpp> <tl/expected.hpp>
  <asio/awaitable.hpp> <asio/co_spawn.hpp> <asio/io_context.hpp> <asio/post.hpp> <asio/steady_timer.hpp>
  <asio/thread_pool.hpp> <asio/use_awaitable.hpp> <asio/use_future.hpp>)

# corvanel_precompile(<target> [<extra header>…]): the target gets its own
# precompiled header (targets differ in flags, so each makes its own).
function(corvanel_precompile target)
  if(CORVANEL_PRECOMPILE)
    target_precompile_headers(${target} PRIVATE ${corvanel_precompiled_headers} ${ARGN})
  endif()
endfunction()

# corvanel_precompile_like(<target> <from>): the target uses <from>'s header,
# for targets built with the same flags (the test binaries).
function(corvanel_precompile_like target from)
  if(CORVANEL_PRECOMPILE)
    target_precompile_headers(${target} REUSE_FROM ${from})
  endif()
endfunction()
