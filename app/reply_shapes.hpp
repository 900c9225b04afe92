// The shapes of the commands' replies, as the record writers make them (see
// core/support/record_shape.hpp): the interface's preview back end answers with
// samples written by hand, and its tests hold them to these. The interface's copy,
// ui/src/preview/reply-shapes.json, is written from here
// (`ninja -C build reply_shapes`); a test fails while it is stale.
#pragma once

#include "core/support/json_node.hpp"

namespace corvanel {

// {"replies": {command: shape}} in name order, for every command whose reply is
// written from a field table; a body that writes its JSON itself has none.
Json reply_shapes();

}  // namespace corvanel
