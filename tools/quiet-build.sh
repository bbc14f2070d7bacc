#!/usr/bin/env bash
# quiet-build.sh LOG COMMAND...: runs COMMAND with everything it prints going to LOG, and says
# only where the log is. When COMMAND fails, the whole log is shown and its status returned.
set -uo pipefail
log=$1
shift
mkdir -p "$(dirname "$log")"
echo "Building; the output goes to $log"
if "$@" >"$log" 2>&1; then
  echo "Built."
  exit 0
else
  rc=$?
  cat "$log"
  echo "The build failed (exit $rc); its output is above and in $log."
  exit $rc
fi
