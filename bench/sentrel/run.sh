#!/usr/bin/env bash
# Benchmark of sentrel against tinyproxy and against nginx served directly, in one run on
# loopback. nginx is the origin of both proxies. wrk drives each at 1, 16 and 64 keep-alive
# connections for a 100-byte and a 1 MiB answer; then 1,000 idle connections are held open
# against each proxy after one request each.
# Prints requests per second, p99 latency, CPU time per request, peak RSS, the ratios and the
# descriptor counts.
#
#   bench/sentrel/run.sh                          # builds the release preset's sentrel first
#   DURATION=5 bench/sentrel/run.sh
#   BUILD_DIR=build/other bench/sentrel/run.sh    # the sentrel of another build folder
set -euo pipefail
cd "$(dirname "$0")/../.."
here=bench/sentrel
duration=${DURATION:-10}

# wrk, tinyproxy and nginx come from Debian; the benchmark is not part of the test run.
need=()
command -v wrk >/dev/null || need+=(wrk)
command -v tinyproxy >/dev/null || [ -x /usr/bin/tinyproxy ] || need+=(tinyproxy)
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || need+=(nginx-light)
if [ ${#need[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq >/dev/null
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
  # The packages may start daemons of their own (tinyproxy on 8888, sentrel's default); this
  # run uses instances of its own, so stop the ones the installation started.
  for f in /run/tinyproxy/tinyproxy.pid /run/nginx.pid; do
    if [ -f "$f" ]; then "${sudo_cmd[@]}" kill "$(cat "$f")" 2>/dev/null || true; fi
  done
fi

if [ -n "${BUILD_DIR:-}" ]; then
  build=$BUILD_DIR
  # A CMake build folder is brought up to date; a folder of copied binaries is used as it is.
  [ -f "$build/CMakeCache.txt" ] && cmake --build "$build" --target sentrel >/dev/null
else
  build=build/release
  cmake --preset release >/dev/null
  cmake --build --preset release --target sentrel >/dev/null
fi
bin=$build/sentrel
work=$(mktemp -d)
chmod 755 "$work"  # nginx's workers may run as another user
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port() {
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "nothing listens on $1" >&2
  exit 1
}
fds() { ls "/proc/$1/fd" | wc -l; }
rss() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
family() { echo "$1" $(pgrep -P "$1" || true); }  # a process and its children
# CPU time (user + system) of a process and its children, in clock ticks.
ticks() {
  local t=0
  for p in $(family "$1"); do
    t=$((t + $(awk '{print $14 + $15}' "/proc/$p/stat" 2>/dev/null || echo 0)))
  done
  echo $t
}
hz=$(getconf CLK_TCK)

origin_port=$(free_port)
mkdir -p "$work/www/bytes" "$work/nginx"
head -c 100 /dev/zero | tr '\0' a >"$work/www/bytes/100"
head -c 1048576 /dev/zero | tr '\0' a >"$work/www/bytes/1048576"
chmod -R a+rX "$work/www"
cat >"$work/nginx.conf" <<EON
worker_processes 2;
daemon off;
pid $work/nginx.pid;
error_log $work/nginx/error.log crit;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $work/nginx;
  proxy_temp_path $work/nginx;
  fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx;
  scgi_temp_path $work/nginx;
  keepalive_requests 10000000;
  keepalive_timeout 600s;
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$origin_port;
    root $work/www;
  }
}
EON
nginx=$(command -v nginx || echo /usr/sbin/nginx)
"$nginx" -c "$work/nginx.conf" -e "$work/nginx/error.log" >/dev/null 2>&1 &
origin_pid=$!
pids+=($origin_pid)
wait_port "$origin_port"

sentrel_port=$(free_port)
"$bin/sentrel" -addr "127.0.0.1:$sentrel_port" >/dev/null 2>&1 &
sentrel_pid=$!
pids+=($sentrel_pid)
wait_port "$sentrel_port"

tiny_port=$(free_port)
cat >"$work/tinyproxy.conf" <<EOF2
Port $tiny_port
Listen 127.0.0.1
Timeout 600
MaxClients 2048
LogLevel Critical
LogFile "$work/tinyproxy.log"
PidFile "$work/tinyproxy.pid"
DisableViaHeader Yes
EOF2
tinyproxy=$(command -v tinyproxy || echo /usr/bin/tinyproxy)
"$tinyproxy" -d -c "$work/tinyproxy.conf" >/dev/null 2>&1 &
tiny_pid=$!
pids+=($tiny_pid)
wait_port "$tiny_port"

# Peak RSS of a process (all its threads; its children counted too) while a command runs.
peak_during() {
  local pid=$1
  shift
  local peak=0 sampler
  ( while kill -0 "$pid" 2>/dev/null; do
      local total=0
      for p in $(family "$pid"); do
        total=$((total + $(rss "$p" 2>/dev/null || echo 0)))
      done
      echo "$total"
      sleep 0.2
    done >"$work/rss" ) &
  sampler=$!
  "$@"
  kill "$sampler" 2>/dev/null || true
  wait "$sampler" 2>/dev/null || true
  peak=$(sort -n "$work/rss" | tail -1)
  echo "${peak:-0}" >"$work/peak"
}

sentrel_fds_before=$(fds "$sentrel_pid")
tiny_fds_before=$(fds "$tiny_pid")

declare -A rps p99 peak cpu
run() {  # name pid port connections path
  local name=$1 pid=$2 port=$3 conns=$4 path=$5 direct=0
  [ "$name" = nginx ] && direct=1
  local threads=2
  [ "$conns" -lt 2 ] && threads=1
  local out t0 t1
  t0=$(ticks "$pid")
  peak_during "$pid" env TARGET="http://127.0.0.1:$origin_port$path" TARGET_HOST="127.0.0.1:$origin_port" \
    DIRECT=$direct wrk -t"$threads" -c"$conns" -d"${duration}s" --timeout 10s -s "$here/absolute.lua" \
    "http://127.0.0.1:$port/" >"$work/wrk.out" 2>&1
  t1=$(ticks "$pid")
  out=$(grep '^RESULT' "$work/wrk.out" || echo "RESULT 0 0 0 0 0")
  read -r _ r l errs bad n <<<"$out"
  rps[$name,$conns,$path]=$r
  p99[$name,$conns,$path]=$l
  peak[$name,$conns,$path]=$(cat "$work/peak")
  # The server's own CPU time per answered request (the proxy's alone, not its origin's).
  cpu[$name,$conns,$path]=$(awk -v t=$((t1 - t0)) -v n="$n" -v hz="$hz" \
    'BEGIN { if (n > 0) printf "%.1f", t * 1e6 / hz / n; else print "-" }')
  if [ "$errs" != 0 ] || [ "$bad" != 0 ]; then
    echo "  ($name c=$conns $path: $errs socket errors, $bad non-2xx answers)"
  fi
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

echo "sentrel benchmark: ${duration}s per run, nginx on 127.0.0.1:$origin_port, sentrel from $bin"
paths=(/bytes/100 /bytes/1048576)
for path in "${paths[@]}"; do
  for conns in 1 16 64; do
    run nginx "$origin_pid" "$origin_port" "$conns" "$path"
    run sentrel "$sentrel_pid" "$sentrel_port" "$conns" "$path"
    run tinyproxy "$tiny_pid" "$tiny_port" "$conns" "$path"
  done
done

printf '\n%-6s %5s | %10s %10s %10s | %9s %9s %9s | %7s %7s %7s | %8s %8s | %8s %8s\n' \
  answer conns "nginx r/s" "sentrel" "tinyproxy" "nginx p99" "sentrel" "tinyproxy" \
  "us/req n" "sentrel" "tiny" "RSS sen" "RSS tiny" "sen/tiny" "sen/ngx"
for path in "${paths[@]}"; do
  label=100B
  [ "$path" = /bytes/1048576 ] && label=1MiB
  for conns in 1 16 64; do
    k=$conns,$path
    printf '%-6s %5s | %10s %10s %10s | %7sus %7sus %7sus | %7s %7s %7s | %5sKiB %5sKiB | %8s %8s\n' \
      "$label" "$conns" "${rps[nginx,$k]}" "${rps[sentrel,$k]}" "${rps[tinyproxy,$k]}" \
      "${p99[nginx,$k]}" "${p99[sentrel,$k]}" "${p99[tinyproxy,$k]}" \
      "${cpu[nginx,$k]}" "${cpu[sentrel,$k]}" "${cpu[tinyproxy,$k]}" \
      "${peak[sentrel,$k]}" "${peak[tinyproxy,$k]}" \
      "$(ratio "${rps[sentrel,$k]}" "${rps[tinyproxy,$k]}")" "$(ratio "${rps[sentrel,$k]}" "${rps[nginx,$k]}")"
  done
done

echo
idle_url="http://127.0.0.1:$origin_port/bytes/100"
read -r before during < <(python3 "$here/idle.py" 127.0.0.1 "$sentrel_port" 1000 "$sentrel_pid" "$idle_url")
echo "sentrel RSS with 1000 idle keep-alive connections: ${during} KiB (idle before: ${before} KiB)"
read -r _ tiny_during < <(python3 "$here/idle.py" 127.0.0.1 "$tiny_port" 1000 "$tiny_pid" "$idle_url")
echo "tinyproxy RSS with 1000 idle keep-alive connections: ${tiny_during} KiB (all its processes)"

# Descriptors return to where they started once the clients are gone.
for _ in $(seq 50); do
  [ "$(fds "$sentrel_pid")" -le "$sentrel_fds_before" ] && break
  sleep 0.2
done
echo "sentrel open descriptors: before $sentrel_fds_before, after $(fds "$sentrel_pid")"
echo "tinyproxy open descriptors: before $tiny_fds_before, after $(fds "$tiny_pid")"
