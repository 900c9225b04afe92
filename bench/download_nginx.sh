#!/usr/bin/env bash
# The download benchmark against nginx over HTTPS and HTTP/2 on 127.0.0.1, as
# the game's file servers answer: installs nginx-light (scripts/setup.sh
# --bench), writes the benchmark's file tree and a certificate for 127.0.0.1,
# starts nginx on a free port, then runs every set.
#   bench/download_nginx.sh [build-dir] [rounds] [quiet|busy]
# The pair (the bench program and the curl it starts) runs on two processors of
# its own; "busy" keeps two others busy beside it (stress-ng --cpu 2 pinned
# there), the same on any machine of four processors or more. nginx runs on the
# processors after those four when there are any, else beside everything.
# CORVANEL_BENCH_CPUS="a b c d [e ...]" chooses them (default: the last six the
# process may use, or all of them when fewer).
# CORVANEL_BENCH_BEFORE=<another corvanel_bench_download> runs that program too,
# before this build's on every set, against the same server in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
rounds=${2:-5}
mode=${3:-quiet}
[[ $mode == quiet || $mode == busy ]] || { echo "mode is quiet or busy, not $mode" >&2; exit 1; }
bench="$build/bench/corvanel_bench_download"
[[ -x $bench ]] || { echo "build $bench first (see bench/README.md)" >&2; exit 1; }
before=${CORVANEL_BENCH_BEFORE:-}
[[ -z $before || -x $before ]] || { echo "$before is not a program" >&2; exit 1; }

bash scripts/setup.sh --bench >/dev/null

work=$(mktemp -d /tmp/corvanel-nginx-XXXXXX)
stress=
cleanup() {
  if [[ -n $stress ]]; then kill "$stress" 2>/dev/null || true; fi
  if [[ -f $work/nginx.pid ]]; then kill "$(cat "$work/nginx.pid")" 2>/dev/null || true; fi
  sleep 0.2
  rm -rf "$work"
}
trap cleanup EXIT

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=bench-ca \
  -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=127.0.0.1 \
  -keyout "$work/server.key" -out "$work/server.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\n' >"$work/san.ext"
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial -days 2 \
  -extfile "$work/san.ext" -out "$work/server.pem" 2>/dev/null

"$bench" --write-files "$work/root"
chmod -R a+rX "$work"  # nginx's workers run as nobody

# The processors: two for the pair, two for the load, the rest for nginx.
read -r -a allowed <<<"$(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)))')"
if [[ -n ${CORVANEL_BENCH_CPUS:-} ]]; then
  read -r -a cpus <<<"$CORVANEL_BENCH_CPUS"
elif ((${#allowed[@]} > 6)); then
  cpus=("${allowed[@]: -6}")
else
  cpus=("${allowed[@]}")
fi
((${#cpus[@]} >= 4)) || { echo "the bench needs four processors, it may use ${#cpus[@]}" >&2; exit 1; }
pair="${cpus[0]},${cpus[1]}"
load="${cpus[2]},${cpus[3]}"
if ((${#cpus[@]} > 4)); then
  server=$(IFS=,; echo "${cpus[*]:4}")
else
  server=$(IFS=,; echo "${allowed[*]}")
fi

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/nginx.conf" <<CONF
worker_processes 4;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;  # one HTTP/2 connection carries every request of a run
  client_body_temp_path $work/tmp;
  proxy_temp_path $work/tmp;
  fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp;
  scgi_temp_path $work/tmp;
  types { }
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$port ssl http2;
    ssl_certificate $work/server.pem;
    ssl_certificate_key $work/server.key;
    root $work/root;
  }
}
CONF
mkdir -p "$work/tmp"
taskset -c "$server" nginx -c "$work/nginx.conf" -p "$work" -e "$work/error.log"
for _ in $(seq 50); do curl -sf --cacert "$work/ca.pem" -o /dev/null "https://127.0.0.1:$port/large/0.jar" && break; sleep 0.1; done

echo "mode $mode: the pair on processors $pair, nginx on $server"
if [[ $mode == busy ]]; then
  stress-ng --cpu 2 --taskset "$load" --quiet &
  stress=$!
  echo "stress-ng --cpu 2 on processors $load"
fi
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

for set in small large all; do
  if [[ -n $before ]]; then
    echo "before: $before"
    taskset -c "$pair" "$before" --server "https://127.0.0.1:$port" --ca "$work/ca.pem" --set "$set" "$rounds"
    echo "after: $bench"
  fi
  taskset -c "$pair" "$bench" --server "https://127.0.0.1:$port" --ca "$work/ca.pem" --set "$set" "$rounds"
  echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo
done
