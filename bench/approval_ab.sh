#!/usr/bin/env bash
# The approval service's figures with ab (apache2-utils), side by side with a bare
# peer: the same GET of a small page from python's http.server.
#   bench/approval_ab.sh [BUILD_DIR]
# Prints, for GET /r.asp (the form), the same GET from the bare peer, and POST /r.asp
# with a fast relay (aiosmtpd): requests per second and the 99th percentile; then the
# service's resident memory idle and with 1,000 idle connections open.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
service=$build/approval/glimmerpost-approval
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A fast relay; it stops when its standard input closes.
mkfifo "$work/relay.in"
/usr/bin/python3 "$here/tests/peers/smtp_server.py" --port 0 <"$work/relay.in" >"$work/relay.out" 2>/dev/null &
pids+=($!)
exec 3>"$work/relay.in"
for _ in $(seq 50); do grep -q READY "$work/relay.out" 2>/dev/null && break; sleep 0.1; done
relay=$(awk '/READY/ {print $2}' "$work/relay.out")

"$service" --listen 127.0.0.1:0 --smtp "127.0.0.1:$relay" >"$work/service.out" 2>/dev/null &
service_pid=$!
pids+=($service_pid)
for _ in $(seq 50); do grep -q listening "$work/service.out" 2>/dev/null && break; sleep 0.1; done
port=$(sed -n 's/.*://p' "$work/service.out")

# The link of sam@there.test to me@home.test (ScrambleText of "sam@there.test:me@home.test").
d=6AC2652D1DA979093D613D10793D6579401D3DA909151D3D10793D6579
t=0123456789abcdef0123456789abcdef
url="http://127.0.0.1:$port/r.asp?d=$d&t=$t"
curl -sf -o "$work/page.html" "$url"

# The bare peer serves the same page as a file.
mkdir "$work/www"
cp "$work/page.html" "$work/www/r.html"
bare=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
(cd "$work/www" && exec /usr/bin/python3 -m http.server --bind 127.0.0.1 "$bare" >/dev/null 2>&1) &
pids+=($!)
for _ in $(seq 50); do curl -sf -o /dev/null "http://127.0.0.1:$bare/r.html" && break; sleep 0.1; done

figures() {  # label, then ab's arguments
  local label=$1
  shift
  ab -q "$@" >"$work/ab.txt" 2>&1
  local rps p99 failed non2xx
  rps=$(awk '/Requests per second/ {print $4}' "$work/ab.txt")
  p99=$(awk '$1 == "99%" {print $2}' "$work/ab.txt")
  failed=$(awk '/Failed requests/ {print $3}' "$work/ab.txt")
  non2xx=$(awk '/Non-2xx responses/ {print $3}' "$work/ab.txt")
  printf '%-44s %10s req/s   99%% %5s ms   failed %s   non-2xx %s\n' "$label" "$rps" "$p99" "$failed" "${non2xx:-0}"
}

figures "GET /r.asp, 20 at a time, keep-alive" -k -n 20000 -c 20 "$url"
figures "GET /r.asp, 20 at a time, a connection each" -n 20000 -c 20 "$url"
figures "bare peer: the same page, 20 at a time" -n 5000 -c 20 "http://127.0.0.1:$bare/r.html"
printf 'd=%s&t=%s&name=Sam+Stranger&reason=hello' "$d" "$t" >"$work/form"
# One form over and over: the first three replies are queued and sent, the rest get
# 429 (the sender's limit), as a flood of one form would.
figures "POST /r.asp (one form: 3 sent, then 429)" -n 20000 -c 20 -p "$work/form" -T application/x-www-form-urlencoded "http://127.0.0.1:$port/r.asp"

# Distinct forms through the send queue (ab posts one body only): 500 senders, the
# hourly limit without a key, over 20 keep-alive connections of python's client; then
# how long until the relay had taken them all.
/usr/bin/python3 - "$work/forms" <<'PY'
import sys
def scramble(text):
    out, total = [], 0
    for i, b in enumerate(text.encode(), 1):
        x = b ^ 0xE4
        y = (((x << 2) | (x >> 6)) & 0xFF) ^ 0x3B
        out.append("%02X" % y)
        total = (total + y * (i % 32767)) % 32767
    return "%04X" % total + "".join(out)
with open(sys.argv[1], "w") as f:
    for i in range(500):
        f.write("d=%s&t=0123456789abcdef0123456789abcdef&name=Sam&reason=hello\n"
                % scramble("s%d@there.test:a%d@home.test" % (i, i)))
PY
"$service" --listen 127.0.0.1:0 --smtp "127.0.0.1:$relay" >"$work/queue.out" 2>"$work/queue.log" &
pids+=($!)
for _ in $(seq 50); do grep -q listening "$work/queue.out" 2>/dev/null && break; sleep 0.1; done
qport=$(sed -n 's/.*://p' "$work/queue.out")
start=$(date +%s%N)
/usr/bin/python3 "$here/tests/approval/web_visitors.py" posts "$qport" "$work/forms" --keepalive 20 >"$work/queue.json"
queued=$(/usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["statuses"].get("200", 0))' "$work/queue.json")
for _ in $(seq 300); do [ "$(grep -c ' sent to ' "$work/queue.log")" -ge "$queued" ] && break; sleep 0.02; done
end=$(date +%s%N)
echo "POST /r.asp, 500 distinct forms: $(cat "$work/queue.json")"
echo "  the $queued queued replies taken by the relay after $(( (end - start) / 1000000 )) ms (503: the queue was full)"

rss() { awk '/VmRSS/ {print $2 " KiB"}' "/proc/$service_pid/status"; }
echo "service memory after the runs above: $(rss)"
/usr/bin/python3 "$here/tests/approval/web_visitors.py" idle "$port" 1000 --hold 30 >"$work/idle.out" </dev/null &
idle=$!
pids+=($idle)
for _ in $(seq 100); do [ -s "$work/idle.out" ] && break; sleep 0.1; done
echo "1,000 idle connections: $(cat "$work/idle.out"); service memory: $(rss)"
