#!/usr/bin/env bash
# CI: authlink-trace report as a person sees it.
#  1. A fault-injected session: authlink-sim resets, starves, garbles and
#     withholds EOT on chosen connections while approval_example makes 120
#     calls in six bursts, with the journal and the trace on, and a few more
#     calls go to a port where nothing listens.
#  2. authlink-trace report draws the trace; Debian's chromium, headless,
#     takes screenshots of it at a desktop width (1280) and a narrow one
#     (390), and once more at the desktop width in the dark scheme.
#  3. Each screenshot is not blank, its background is the scheme's, and each
#     of the six charts' regions (outlined in a colour of its own in a copy
#     of the page) holds drawn marks (scripts/ci/check-report-shot.py).
# No verdict depends on speed: the bursts are apart only to spread the
# calls over some seconds, and the checks count what was drawn.
set -eu
cd "$(dirname "$0")/../.."
top=$PWD
scripts/deps.sh build browser
source scripts/ci/report-shot.sh
python=/usr/bin/python3   # Debian's, which has python3-pil
build=$top/build-trace-report
work=$(mktemp -d)
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  cp -f "$work"/*.png "$work"/report.html "$build/" 2>/dev/null || true; rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

echo "--- build"
cmake -S . -B "$build" -G Ninja -DMIDDLEWARE_BUILD_TESTS=OFF -DMIDDLEWARE_BUILD_BENCH=OFF \
  -DMIDDLEWARE_WARNINGS_AS_ERRORS=ON > "$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configure"; }
cmake --build "$build" -j "$(nproc)" --target authlink-trace authlink-sim approval_example \
  > "$work/build.log" 2>&1 || { cat "$work/build.log"; fail "build"; }
export PATH="$build:$build/examples/approval:$PATH"

echo "--- a fault-injected session"
cd "$work"
openssl genrsa -out server-key.pem 1024 2>/dev/null
openssl rsa -in server-key.pem -pubout -out server-public.pem 2>/dev/null
cat > authlink.conf <<'CONF'
server_public_key = server-public.pem
reversal_journal = reversals.journal
reversal_journal_key = 000102030405060708090a0b0c0d0e0f
trace_file = authlink.trace
CONF
export AUTHLINK_CONFIG=$work/authlink.conf
# Connections count from 0, a reversal's and a journal delivery's too: the
# faults land on whatever call or reversal has that connection.
authlink-sim --key server-key.pem --port 0 --hold 1 \
  --fault-at 3:reset --fault-at 17:no-answer --fault-at 25:bad-padding --eot-at 31:silent \
  --eot-at 44:close --fault-at 45:reset --fault-at 58:reset --fault-at 59:reset \
  --eot-at 66:delay:1500 --fault-at 80:no-answer --fault-at 81:bad-padding \
  --eot-at 95:delay:600 --fault-at 102:reset --eot-at 110:silent > sim.log 2>&1 &
sim_pid=$!
for try in $(seq 600); do grep -q '^listening' sim.log && break; sleep 0.1; done
port=$(sed -n 's/^listening on 127\.0\.0\.1://p' sim.log)
[ -n "$port" ] || { cat sim.log; fail "authlink-sim did not start"; }
for burst in $(seq 6); do
  for call in $(seq 20); do approval_example 127.0.0.1 "$port" > /dev/null 2>&1 || true; done
  [ "$burst" -ne 3 ] || for call in 1 2 3; do approval_example 127.0.0.1 1 > /dev/null 2>&1 || true; done
  sleep 0.5
done
kill "$sim_pid"; wait "$sim_pid" 2>/dev/null || true; sim_pid=

authlink-trace summary authlink.trace | sed -n '1,8p'
authlink-trace report --title "authlink-trace report of a fault-injected session" \
  -o report.html authlink.trace
"$python" "$top/scripts/ci/check-report-shot.py" mark report.html marked.html

echo "--- screenshots"
charts=(outcomes steps totals timeline attempts errors)
for shot in wide:1280:3600:light narrow:390:6400:light dark:1280:3600:dark; do
  IFS=: read -r name width height scheme <<< "$shot"
  options=()
  [ "$scheme" = light ] || options=(--force-dark-mode)
  report_shot marked.html "$name.png" "$width" "$height" "${options[@]}"
  echo "$name ($width px, $scheme):"
  "$python" "$top/scripts/ci/check-report-shot.py" check "$name.png" "$scheme" "${charts[@]}" ||
    fail "the $name screenshot does not show the report"
done
echo "ok   the report renders, with marks in each chart, at 1280 and 390 px and in the dark scheme"
