#!/usr/bin/env bash
# Window start-up benchmark: process start → the page's app_ready line in
# startup.log (ui_ready_ms), and the memory (PSS) of the launcher and its WebKit
# processes once started. Median of N runs (default 10) under Xvfb.
#
# Each round also starts two floors, in turn with the launcher (the order turns
# each round): the bare WebKitGTK window (bench/floor/webkit_floor.c, built with
# gcc) and the same program loading the minimal Svelte page of bench/floor/page,
# built by the interface's own Vite (ui/node_modules). The medians and the
# medians of each round's own ratios (launcher / floor, launcher / page) are
# printed: absolute figures move several-fold with the machine's load, ratios of
# one run do not. Every program runs on the same processors (taskset):
# CORVANEL_BENCH_CPUS (a list for taskset -c), by default the last four the
# process may use.
#
# CORVANEL_BENCH_BASELINE=<build-dir> measures that build's launcher too, in the same
# rounds ("before"), so a change is judged against its base under the same load.
# CORVANEL_BENCH_INSTANCES=N fills each launcher data folder with N generated
# instances first (default 0), to measure the Library with a long list.
# CORVANEL_BENCH_THEME sets the stored theme (default "system": under Xvfb the desktop
# is light, so the window turns from its configured dark to light at start-up).
#   bench/window_startup.sh <build-dir> [runs]
set -euo pipefail

build=$(realpath "${1:?usage: bench/window_startup.sh <build-dir> [runs]}")
runs=${2:-10}
binary=$build/shell/corvanel
baseline=${CORVANEL_BENCH_BASELINE:+$(realpath "$CORVANEL_BENCH_BASELINE")/shell/corvanel}
here=$(cd "$(dirname "$0")" && pwd)
if [[ ${CORVANEL_BENCH_INNER:-} != 1 ]]; then
  export CORVANEL_BENCH_INNER=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$build" "$runs"
fi
if [[ -n $baseline && ! -x $baseline ]]; then
  echo "CORVANEL_BENCH_BASELINE: no launcher at $baseline" >&2
  exit 2
fi
export LIBGL_ALWAYS_SOFTWARE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1 NO_AT_BRIDGE=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

floor_src=${CORVANEL_FLOOR_SRC:-$here/floor/webkit_floor.c}
floor=""
page=""
if [[ -f $floor_src ]] && command -v gcc >/dev/null; then
  # shellcheck disable=SC2046
  if gcc -O2 -o "$work/webkit_floor" "$floor_src" $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0); then
    floor=$work/webkit_floor
  fi
fi
[[ -n $floor ]] || echo "no floor program ($floor_src): the launcher alone is measured" >&2
ui_modules=$here/../ui/node_modules
if [[ -n $floor && -d $ui_modules/vite ]] && command -v node >/dev/null; then
  mkdir -p "$work/page-src"
  cp "$here"/floor/page/* "$work/page-src/"
  ln -s "$(realpath "$ui_modules")" "$work/page-src/node_modules"
  if (cd "$work/page-src" && NODE_ENV=production node build.mjs "$work/page.html"); then
    printf '#!/bin/sh\nFLOOR_PAGE=%s exec %s\n' "$work/page.html" "$floor" >"$work/page_floor"
    chmod +x "$work/page_floor"
    page=$work/page_floor
    echo "minimal page: $(wc -c <"$work/page.html") bytes"
  fi
fi
[[ -n $floor && -z $page ]] && echo "no minimal page (needs node and ui/node_modules): two programs are measured" >&2

read -r -a allowed <<<"$(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)))')"
cpus=${CORVANEL_BENCH_CPUS:-$(IFS=,; echo "${allowed[*]: -4}")}
echo "every program on processors $cpus; load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
instances=${CORVANEL_BENCH_INSTANCES:-0}
theme=${CORVANEL_BENCH_THEME:-system}

pss_kib() {  # the PSS of one process, in KiB
  awk '/^Pss:/ {print $2}' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0
}

family() {  # the process and all its descendants
  local pid=$1 child
  echo "$pid"
  for child in $(pgrep -P "$pid" || true); do family "$child"; done
}

median() { sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : int((a[NR / 2] + a[NR / 2 + 1]) / 2)}'; }

# The generated instances, written once; each round's data folder links them in.
if ((instances > 0)); then
  python3 - "$work/instances" "$instances" "$(date +%s%3N)" <<'PY'
import os, sys
root, count, now = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for i in range(1, count + 1):
    ident = f"bench-{i:04d}"
    os.makedirs(f"{root}/{ident}")
    with open(f"{root}/{ident}/corvanel.json", "w") as f:
        f.write(f'{{"id": "{ident}", "name": "Bench {i:04d}", "minecraft": "1.21.11", "fabric_loader": "0.19.5", '
                f'"preset": "blank", "created_ms": {now - i * 60000}}}\n')
PY
fi

# A data folder as after the first start: terms accepted, no update check (no network).
seed_data() {  # seed_data <dir>
  local dir=$1
  mkdir -p "$dir"
  printf '{"accepted_terms": "2026-10-25/2026-10-25", "instant_play_checked": true, "check_updates": false, "theme": "%s"}\n' \
    "$theme" >"$dir/settings.json"
  # Hard links: a record the launcher saves is replaced by rename, never written through.
  if ((instances > 0)); then cp -al "$work/instances" "$dir/instances"; fi
}

measure() {  # measure <program> <data-dir> <home>: writes "<ui_ready_ms> <pss_mib> <per-process>" to $work/result
  local program=$1 data=$2 pidfile=$2.pid
  mkdir -p "$3"
  # Each run on its own session bus, so no run hands over to another.
  # shellcheck disable=SC2016  # the inner script expands its own arguments
  HOME=$3 dbus-run-session -- bash -c '
    CORVANEL_DATA=$1 taskset -c "$4" "$2" >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 1 300); do [[ -s $1/startup.log ]] && break; sleep 0.05; done
    sleep 2  # let the page settle before memory is read
    echo "$pid" >"$3"
    sleep 1
    kill "$pid"; wait "$pid" 2>/dev/null || true
  ' _ "$data" "$program" "$pidfile" "$cpus" >/dev/null 2>&1 &
  local runner=$! pid total=0 names="" p kib
  for _ in $(seq 1 400); do [[ -s $pidfile ]] && break; sleep 0.05; done
  pid=$(cat "$pidfile")
  for p in $(family "$pid"); do
    kib=$(pss_kib "$p")
    total=$((total + kib))
    names+="$(cat "/proc/$p/comm" 2>/dev/null || echo gone)=$((kib / 1024)) "
  done
  wait "$runner" 2>/dev/null || true
  local ms
  ms=$(sed -n 's/.*ui_ready_ms=\([0-9]*\).*/\1/p' "$data/startup.log" | head -n1)
  echo "${ms:-0} $((total / 1024)) ($names)" >"$work/result"
}

programs=(launcher)
[[ -n $baseline ]] && programs+=(before)
[[ -n $floor ]] && programs+=(floor)
[[ -n $page ]] && programs+=(page)
for ((run = 1; run <= runs; run++)); do
  seed_data "$work/data-$run"
  [[ -n $baseline ]] && seed_data "$work/before-$run"
  # The order turns each round, so none is always first after a pause.
  count=${#programs[@]}
  order=()
  for ((k = 0; k < count; k++)); do order+=("${programs[$(((run - 1 + k) % count))]}"); done
  declare -A round_ms=()
  for who in "${order[@]}"; do
    case $who in
      launcher) measure "$binary" "$work/data-$run" "$work/home-$run" ;;
      before) measure "$baseline" "$work/before-$run" "$work/before-home-$run" ;;
      floor) measure "$floor" "$work/floor-$run" "$work/floor-home-$run" ;;
      page) measure "$page" "$work/page-$run" "$work/page-home-$run" ;;
    esac
    read -r ms pss rest <"$work/result"
    echo "run $run $who: ui_ready_ms=$ms pss_mib=$pss $rest"
    echo "$ms" >>"$work/$who.ms"
    echo "$pss" >>"$work/$who.pss"
    round_ms[$who]=$ms
  done
  for who in launcher before; do
    [[ -n ${round_ms[$who]:-} ]] || continue
    for base in floor page before; do
      [[ $base != "$who" && -n ${round_ms[$base]:-} && ${round_ms[$base]} -gt 0 ]] || continue
      awk -v a="${round_ms[$who]}" -v b="${round_ms[$base]}" 'BEGIN {printf "%.4f\n", a / b}' >>"$work/$who-$base.ratio"
    done
  done
  if [[ -n ${round_ms[page]:-} && -n ${round_ms[floor]:-} && ${round_ms[floor]} -gt 0 ]]; then
    awk -v a="${round_ms[page]}" -v b="${round_ms[floor]}" 'BEGIN {printf "%.4f\n", a / b}' >>"$work/page-floor.ratio"
  fi
  unset round_ms
done

median_real() { sort -g | awk '{a[NR] = $1} END {printf "%.2f", (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
for who in "${programs[@]}"; do
  echo "median of $runs, $instances generated instances, theme $theme: $who ui_ready_ms=$(median <"$work/$who.ms") pss_mib=$(median <"$work/$who.pss")"
done
for who in launcher before; do
  for base in floor page before; do
    [[ -f $work/$who-$base.ratio ]] || continue
    awk -v a="$(median <"$work/$who.ms")" -v b="$(median <"$work/$base.ms")" \
      -v c="$(median <"$work/$who.pss")" -v d="$(median <"$work/$base.pss")" -v r="$(median_real <"$work/$who-$base.ratio")" \
      -v who="$who" -v base="$base" 'BEGIN {printf "ratios %s / %s: ui_ready_ms %.2f (rounds %s), pss %.2f\n", who, base, a / b, r, c / d}'
  done
done
if [[ -f $work/page-floor.ratio ]]; then
  echo "ratio page / floor: rounds $(median_real <"$work/page-floor.ratio")"
fi
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
