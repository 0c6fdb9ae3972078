#!/usr/bin/env bash
# Wall time of each step of a run, for the short table it ends with (also
# when a step fails: where the time went matters most then). Sourced:
#   step NAME COMMAND...   runs COMMAND and keeps NAME with its seconds
#   step_times TITLE       prints the table and the total (from an EXIT trap)
step_names=()
step_seconds=()
step_notes=()
step_started=$EPOCHREALTIME

step() {
  local name=$1 start=$EPOCHREALTIME status=0
  shift
  "$@" || status=$?
  step_names+=("$name")
  step_notes+=("$([ "$status" -eq 0 ] || echo "  failed (exit status $status)")")
  step_seconds+=("$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')")
  return $status
}

step_times() {
  local i
  echo "--- wall time of each step ($1)"
  for i in "${!step_names[@]}"; do
    printf '  %-22s %8s s%s\n' "${step_names[$i]}" "${step_seconds[$i]}" "${step_notes[$i]}"
  done
  printf '  %-22s %8s s\n' total \
    "$(awk -v a="$step_started" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')"
}
