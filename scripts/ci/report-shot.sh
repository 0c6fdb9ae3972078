# Sourced by 45-docs.sh and 47-trace-report.sh: an authlink-trace report
# as a person sees it, through Debian's chromium without a window.
#   report_shot PAGE PNG WIDTH HEIGHT [CHROMIUM-OPTION...]
# writes a screenshot of PAGE at WIDTH x HEIGHT CSS pixels. The page
# fetches nothing, so its picture does not depend on the network or the
# machine's speed; only chromium's first start may be slow on a loaded
# machine, hence the generous bound.
report_shot() {
  local page=$1 png=$2 width=$3 height=$4 profile
  shift 4
  profile=$(mktemp -d)
  local sandbox=()
  [ "$(id -u)" -ne 0 ] || sandbox=(--no-sandbox)   # chromium refuses root without it
  rm -f "$png"
  if ! timeout 180 chromium --headless --disable-gpu --disable-quic --no-first-run \
       --disable-background-networking --disable-component-update --disable-sync \
       --user-data-dir="$profile" "${sandbox[@]}" --force-device-scale-factor=1 \
       --hide-scrollbars --window-size="$width,$height" --screenshot="$png" "$@" \
       "file://$(realpath "$page")" > "$profile.log" 2>&1 || [ ! -s "$png" ]; then
    cat "$profile.log" >&2
    rm -rf "$profile" "$profile.log"
    echo "FAIL: chromium made no screenshot of $page" >&2
    return 1
  fi
  rm -rf "$profile" "$profile.log"
}
