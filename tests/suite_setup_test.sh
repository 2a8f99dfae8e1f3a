#!/bin/sh
# A suite whose servers do not start fails each of its tests with the reason;
# gtest would skip them, and ctest count them as skipped.
set -eu
status=0
out=$("$1" 2>&1) || status=$?
[ "$status" -ne 0 ] || { echo "a suite without its servers passed:"; echo "$out"; exit 1; }
echo "$out" | grep -q "FAILED  \] ServersThatDoNotStart.NeedsThem" &&
    echo "$out" | grep -q "did not come up in time" &&
    ! echo "$out" | grep -q "SKIPPED" || { echo "not failed with the reason, or skipped:"; echo "$out"; exit 1; }
echo "a failed set-up fails its tests"
