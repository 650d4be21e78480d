#!/usr/bin/env bash
# Runs one test program with HOME and XDG_* in a fresh temporary folder; "display" runs it under Xvfb.
# A GoogleTest program whose cases all passed while some skipped ends with skip_code (CTest's SKIP_RETURN_CODE,
# set by quenmar_add_test), so CTest lists it as Skipped; a failure keeps its own exit code.
set -u
mode=$1; shift
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quenmar-test.XXXXXX")
mkdir -p "$scratch/home" "$scratch/config" "$scratch/cache" "$scratch/data" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache" \
       XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/runtime" QUENMAR_TEST_SCRATCH="$scratch"
export QTWEBENGINE_DISABLE_SANDBOX=1
skip_code=77
report="$scratch/gtest-report.xml"
export GTEST_OUTPUT="xml:$report"
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:-} --disable-gpu --disable-background-networking --disable-component-update"
if [ "$mode" = display ]; then
  xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
else
  QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$@"
fi
rc=$?
if [ $rc -eq 0 ] && [ -f "$report" ] && grep -q 'result="skipped"' "$report"; then
  rc=$skip_code
fi
rm -rf "$scratch"
exit $rc
