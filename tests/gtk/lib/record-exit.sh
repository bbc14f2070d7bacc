#!/bin/sh
# WebKitWebDriver starts this in place of the program: it runs $KZV_ROAD_PROGRAM with the
# driver's arguments and leaves the program's exit code in $KZV_ROAD_EXIT for the test.
"$KZV_ROAD_PROGRAM" "$@"
rc=$?
echo "$rc" > "$KZV_ROAD_EXIT"
exit "$rc"
