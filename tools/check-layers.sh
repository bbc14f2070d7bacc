#!/usr/bin/env bash
# The host's layers point one way: a file includes only its own folder and the folders of lower
# layers. Prints every include that breaks this, with file and line, and fails if there is one.
#
#   tools/check-layers.sh [source-root]
#
# Tests, fuzz targets, benchmarks and test kits sit above every layer: they may include
# anything, but nothing else may include them.
set -u
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root" || exit 2

# Folder and layer, lowest first. The longest matching folder decides; folders of one layer are
# peers and never include each other. host/platform itself holds the interfaces only; its
# subfolders are the implementations, above the core they serve.
layers='
host/util                  0
host/scripts               0
config                     1
config/assetpack           2
host/core                  3
host/platform              4
host/assets                5
host/bridge                5
host/services/path         6
host/services/fs           7
host/services/app          8
host/services/credentials  8
host/services/dialog       8
host/services/event        8
host/services/opener       8
host/services/sql          8
host/services/window       8
host/services/webview      9
host/app                   10
host/platform/fake         11
host/platform/linux        11
host/platform/gtk          12
host/platform/harness      12
host/testing               13
'

files=$(find host config -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
[ -n "$files" ] || { echo "no sources below $root"; exit 2; }

# shellcheck disable=SC2086
grep -Hn '^[[:space:]]*#[[:space:]]*include' $files | awk -v layers="$layers" '
function layer_of(path,    f, best) {
  best = ""
  for (f in rank)
    if (index(path, f "/") == 1 && length(f) > length(best)) best = f
  return best
}
function is_test(path) {
  return path ~ /_test\.cpp$|_fuzz\.cpp$|\/bench\/|\/testkit\/|\/testdata\/|^host\/testing\/|\/test_[^\/]*\.h$|test_support\.h$/
}
function fail(where, text) {
  print where ": " text
  failures++
}
BEGIN {
  n = split(layers, lines, "\n")
  for (i = 1; i <= n; i++) {
    if (split(lines[i], kv, " ") == 2) rank[kv[1]] = kv[2] + 0
  }
}
{
  # file:line:text
  file = $0; sub(/:.*/, "", file)
  rest = substr($0, length(file) + 2)
  number = rest; sub(/:.*/, "", number)
  text = substr(rest, length(number) + 2)
  from = layer_of(file)
  if (from == "") {
    if (!(file in unplaced)) fail(file, "lies in no layer; add its folder to tools/check-layers.sh")
    unplaced[file] = 1
    next
  }
  if (!match(text, /"[^"]+"/)) next
  target = substr(text, RSTART + 1, RLENGTH - 2)
  if (target !~ /^(host|config)\//) next
  if (is_test(file)) next
  if (is_test(target)) { fail(file ":" number, "includes the test helper " target); next }
  to = layer_of(target)
  if (to == "" || to == from) next
  if (rank[to] >= rank[from])
    fail(file ":" number, from " (layer " rank[from] ") includes " target " of " to " (layer " rank[to] ")")
}
END {
  if (failures) { print failures " include(s) point the wrong way"; exit 1 }
  print "layers: every include points down"
}'
