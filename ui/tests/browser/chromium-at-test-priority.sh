#!/bin/sh
# Debian's chromium (or $CORVANEL_CHROMIUM) at the priority its tests run at.
# Started with CAP_SYS_NICE, as root has it, chromium sets its threads' priority
# itself: nice 0 for most and -8 for its main threads, above the `nice 10` the
# test run gives the interface's tests, so the browser would take the cores from
# the C++ build beside it. Without that capability it cannot raise any, and keeps
# the priority it inherits. A user who lacks the capability (and may not drop it)
# runs chromium as it is.
browser=${CORVANEL_CHROMIUM:-/usr/bin/chromium}
if setpriv --bounding-set=-sys_nice -- true 2>/dev/null; then
  exec setpriv --bounding-set=-sys_nice -- "$browser" "$@"
fi
exec "$browser" "$@"
