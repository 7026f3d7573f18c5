#!/usr/bin/env bash
# Benchmark of sentrel against tinyproxy and against the origin served directly, in one run
# on loopback. wrk drives each at 1, 16 and 64 keep-alive connections for a small and a
# 1 MiB answer; then 1,000 idle connections are held open against each proxy.
# Prints requests per second, p99 latency, peak RSS, the ratios and the descriptor counts.
#
#   bench/sentrel/run.sh            # builds the release preset's sentrel and origin first
#   DURATION=5 bench/sentrel/run.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
here=bench/sentrel
duration=${DURATION:-10}

# wrk and tinyproxy come from Debian; the benchmark is not part of the test run.
need=()
command -v wrk >/dev/null || need+=(wrk)
command -v tinyproxy >/dev/null || [ -x /usr/bin/tinyproxy ] || need+=(tinyproxy)
if [ ${#need[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq >/dev/null
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
  # The package may start its own daemon on port 8888, sentrel's default; this run uses an
  # instance of its own, so stop the one the installation started.
  if [ -f /run/tinyproxy/tinyproxy.pid ]; then
    "${sudo_cmd[@]}" kill "$(cat /run/tinyproxy/tinyproxy.pid)" 2>/dev/null || true
  fi
fi

cmake --preset release >/dev/null
cmake --build --preset release --target sentrel sentrel_origin >/dev/null
bin=build/release/sentrel
work=$(mktemp -d)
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

origin_port=$(free_port)
"$bin/tests/sentrel_origin" "$origin_port" 2 >/dev/null &
pids+=($!)
wait_port "$origin_port"

sentrel_port=$(free_port)
"$bin/sentrel" -addr "127.0.0.1:$sentrel_port" >/dev/null 2>&1 &
sentrel_pid=$!
pids+=($sentrel_pid)
wait_port "$sentrel_port"

tiny_port=$(free_port)
cat >"$work/tinyproxy.conf" <<EOF
Port $tiny_port
Listen 127.0.0.1
Timeout 600
MaxClients 2048
LogLevel Critical
LogFile "$work/tinyproxy.log"
PidFile "$work/tinyproxy.pid"
DisableViaHeader Yes
EOF
tinyproxy=$(command -v tinyproxy || echo /usr/bin/tinyproxy)
"$tinyproxy" -d -c "$work/tinyproxy.conf" >/dev/null 2>&1 &
tiny_pid=$!
pids+=($tiny_pid)
wait_port "$tiny_port"

# Peak RSS of a process (all its threads; tinyproxy's children counted too) while a command runs.
peak_during() {
  local pid=$1
  shift
  local peak=0 sampler
  ( while kill -0 "$pid" 2>/dev/null; do
      local total=0
      for p in $pid $(pgrep -P "$pid" || true); do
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

declare -A rps p99 peak
run() {  # name pid port connections path
  local name=$1 pid=$2 port=$3 conns=$4 path=$5 direct=0
  [ "$name" = baseline ] && direct=1
  local threads=2
  [ "$conns" -lt 2 ] && threads=1
  local out
  peak_during "$pid" env TARGET="http://127.0.0.1:$origin_port$path" TARGET_HOST="127.0.0.1:$origin_port" \
    DIRECT=$direct wrk -t"$threads" -c"$conns" -d"${duration}s" --timeout 10s -s "$here/absolute.lua" \
    "http://127.0.0.1:$port/" >"$work/wrk.out" 2>&1
  out=$(grep '^RESULT' "$work/wrk.out" || echo "RESULT 0 0 0 0")
  read -r _ r l errs bad <<<"$out"
  rps[$name,$conns,$path]=$r
  p99[$name,$conns,$path]=$l
  peak[$name,$conns,$path]=$(cat "$work/peak")
  if [ "$errs" != 0 ] || [ "$bad" != 0 ]; then
    echo "  ($name c=$conns $path: $errs socket errors, $bad non-2xx answers)"
  fi
}

origin_pid=${pids[0]}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

echo "sentrel benchmark: ${duration}s per run, origin on 127.0.0.1:$origin_port"
for path in /bytes/128 /bytes/1048576; do
  for conns in 1 16 64; do
    run baseline "$origin_pid" "$origin_port" "$conns" "$path"
    run sentrel "$sentrel_pid" "$sentrel_port" "$conns" "$path"
    run tinyproxy "$tiny_pid" "$tiny_port" "$conns" "$path"
  done
done

printf '\n%-15s %5s | %12s %12s %12s | %10s %10s %10s | %9s %9s | %10s %10s\n' \
  answer conns "base req/s" "sentrel" "tinyproxy" "base p99" "sentrel" "tinyproxy" \
  "RSS sen" "RSS tiny" "sen/tiny" "sen/base"
for path in /bytes/128 /bytes/1048576; do
  label=small
  [ "$path" = /bytes/1048576 ] && label=1MiB
  for conns in 1 16 64; do
    k=$conns,$path
    printf '%-15s %5s | %12s %12s %12s | %8sus %8sus %8sus | %6sKiB %6sKiB | %10s %10s\n' \
      "$label" "$conns" "${rps[baseline,$k]}" "${rps[sentrel,$k]}" "${rps[tinyproxy,$k]}" \
      "${p99[baseline,$k]}" "${p99[sentrel,$k]}" "${p99[tinyproxy,$k]}" \
      "${peak[sentrel,$k]}" "${peak[tinyproxy,$k]}" \
      "$(ratio "${rps[sentrel,$k]}" "${rps[tinyproxy,$k]}")" "$(ratio "${rps[sentrel,$k]}" "${rps[baseline,$k]}")"
  done
done

echo
read -r before during < <(python3 "$here/idle.py" 127.0.0.1 "$sentrel_port" 1000 "$sentrel_pid")
echo "sentrel RSS with 1000 idle connections: ${during} KiB (idle before: ${before} KiB)"
tiny_total() { local t=0; for p in $tiny_pid $(pgrep -P "$tiny_pid" || true); do t=$((t + $(rss "$p" || echo 0))); done; echo $t; }
python3 "$here/idle.py" 127.0.0.1 "$tiny_port" 1000 "$tiny_pid" >"$work/tidle" &
idle_py=$!
sleep 0.9
tiny_during=$(tiny_total)
wait "$idle_py" || true
echo "tinyproxy RSS with 1000 idle connections: ${tiny_during} KiB (all its processes)"

# Descriptors return to where they started once the clients are gone.
for _ in $(seq 50); do
  [ "$(fds "$sentrel_pid")" -le "$sentrel_fds_before" ] && break
  sleep 0.2
done
echo "sentrel open descriptors: before $sentrel_fds_before, after $(fds "$sentrel_pid")"
echo "tinyproxy open descriptors: before $tiny_fds_before, after $(fds "$tiny_pid")"
