#!/usr/bin/env bash
# CI: the documentation as a reader uses it.
#  1. The shell blocks marked <!-- ci: run --> in README.md (the walk-through)
#     and in docs/*.md (the sample settings files) run as written, each
#     file's blocks in order as one script under bash -e: README.md's from
#     the top of the source tree (its first block builds and moves into a
#     scratch folder), the others in a scratch folder of their own with
#     build/ and build/examples/approval/ on PATH. What they must show is
#     checked in their output (expected_of below for the pages of docs/).
#  2. docs/trace-report.png is made anew: the report that docs/trace.md's
#     fault-injected run draws, as headless chromium shows it at 1100 px
#     (scripts/ci/report-shot.sh), checked not to be blank.
#  3. Every manual page in docs/man/ renders with man -l without a warning.
set -eu
cd "$(dirname "$0")/../.."
top=$PWD
scripts/deps.sh build test docs browser
source scripts/ci/report-shot.sh
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# blocks FILE: the marked sh blocks of FILE, one after the other.
blocks() {
  awk '/^<!-- ci: run -->$/ { marked = 1; next }
       marked && /^```sh$/ { inside = 1; marked = 0; next }
       inside && /^```$/   { inside = 0; print ""; next }
       inside              { print }
       NF                  { marked = 0 }' "$1"
}

# run_doc FILE DIR EXPECTED...: runs FILE's blocks in DIR; each EXPECTED
# text must appear in what they printed.
run_doc() {
  local file=$1 dir=$2 script=$work/$(basename "$1" .md).sh log=$work/$(basename "$1" .md).log
  shift 2
  blocks "$file" > "$script"
  [ -s "$script" ] || fail "$file has no marked shell blocks"
  if ! (cd "$dir" && PATH="$top/build:$top/build/examples/approval:$PATH" timeout 600 bash -e "$script") \
       > "$log" 2>&1; then
    cat "$log"
    fail "$file: its shell blocks do not run as written"
  fi
  for expected in "$@"; do
    grep -qF -- "$expected" "$log" || { cat "$log"; fail "$file: the output lacks '$expected'"; }
  done
  echo "ok   $file: $(grep -c . "$script") lines ran as written"
}

# expected_of FILE: what the blocks of a page in docs/ must show, one per line.
expected_of() {
  case $1 in
    docs/reversal-journal.md)
      printf '%s\n' "is lost: no reversal journal" "reversal: pending in the journal" \
        "1 reversal pending" "0 reversals still pending" "request 186 bytes (reversal 1)" \
        "fails authentication" "set aside as" "reversals.journal.bad-1" ;;
    docs/trace.md) printf '%s\n' "request calls       21" ;;
    docs/integrating.md)
      printf '%s\n' "completed: " "no reversals pending" "KEPA container, " \
        "ZAND container, 1372 characters" ;;
    docs/reference-server.md) printf '%s\n' "127.0.0.1:" ;;
    docs/signature-cli.md)
      printf '%s\n' "sig.png: signature PNG" "sig.zand: ZAND container, 1372 characters" \
        "back.bmp: signature BMP, 1086 bytes" ;;
  esac
}

echo "--- shell blocks of the documentation"
run_doc README.md "$top" "completed: " "연결 실패 : 10061" "connection 1: key ok" \
  "reversal: pending in the journal" "1 reversal pending" "readable and authentic, 0 reversals" \
  "connection 2: key ok, request 186 bytes (reversal 1)" "journal deliveries  1 (1 delivered" \
  "the same picture came back"
for doc in docs/*.md; do
  grep -q '^<!-- ci: run -->$' "$doc" || continue
  mkdir -p "$work/$(basename "$doc" .md)"
  mapfile -t expected < <(expected_of "$doc")
  run_doc "$doc" "$work/$(basename "$doc" .md)" "${expected[@]}"
done

echo "--- the trace report's picture"
shot=$work/trace-report.png
report_shot "$work/trace/trace-report.html" "$shot" 1100 4000
/usr/bin/python3 scripts/ci/check-report-shot.py crop "$shot" docs/trace-report.png
/usr/bin/python3 scripts/ci/check-report-shot.py check docs/trace-report.png light ||
  fail "docs/trace-report.png does not show the report"
echo "ok   docs/trace-report.png made from docs/trace.md's run"

echo "--- manual pages"
for page in docs/man/*.1; do
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man -l $page failed"
  [ -z "$warnings" ] || fail "man -l $page: $warnings"
  echo "ok   $page"
done
