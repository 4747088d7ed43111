#!/bin/sh
# Builds the libFuzzer targets of fuzz/ with clang and runs each for a while.
# usage: tools/fuzz.sh [SECONDS] [TARGET...]
#        tools/fuzz.sh --help
# seconds per target (default 60); targets: tab_navigation default_config
# lock_schedule system_setting search_result theme_setting desktop_entry
# saved_objects (default all). The targets run side by side; corpora grow in
# build-fuzz/corpus/<target>, seeded from data/ and fuzz/seeds/ each run; a
# finding is kept in build-fuzz/artifacts/ and makes the script fail.
set -eu
case "${1:-}" in
  -h|--help) sed -n '2,/^set -eu/{/^#/s/^# \{0,1\}//p;}' "$0"; exit 0 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=${*:-"tab_navigation default_config lock_schedule system_setting search_result theme_setting desktop_entry saved_objects"}
build=${VEK_FUZZ_BUILD:-$root/build-fuzz}

have_fuzzer() {
  command -v clang++ >/dev/null 2>&1 &&
    ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1
}
if ! have_fuzzer; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "installing: clang libclang-rt-14-dev"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends clang libclang-rt-14-dev
fi

cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$(nproc)"

seed() { # target, files...
  dir="$build/corpus/$1"
  shift
  mkdir -p "$dir"
  for f in "$@"; do
    [ -f "$f" ] && cp "$f" "$dir/seed-$(basename "$f")"
  done
  return 0
}
seed tab_navigation "$root/data/samples/TabNavigation.xml" "$root/data/DefaultConfig.xml"
seed default_config "$root/data/DefaultConfig.xml" "$root/data/samples/TabNavigation.xml"
seed lock_schedule "$root/data/samples/LockSchedule.xml"
seed system_setting "$root/data/samples/VEKSystemSetting.xml"
seed search_result "$root/data/samples/SearchResult.xml"
seed theme_setting "$root/data/ThemeSetting.xml"
seed desktop_entry "$root"/fuzz/seeds/desktop_entry/*.desktop
seed saved_objects # built from raw bytes: no files to start from
mkdir -p "$build/artifacts" "$build/logs"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
pids=""
for t in $targets; do
  dict="$root/fuzz/xml.dict"
  [ "$t" = desktop_entry ] && dict="$root/fuzz/desktop.dict"
  [ "$t" = saved_objects ] && dict="$root/fuzz/text.dict"
  # Small files find most; a few large ones reach the size paths.
  "$build/fuzz_$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -max_len=16384 \
    -dict="$dict" -artifact_prefix="$build/artifacts/$t-" -print_final_stats=1 \
    "$build/corpus/$t" >"$build/logs/$t.log" 2>&1 &
  pids="$pids $t:$!"
done

status=0
for entry in $pids; do
  t=${entry%%:*}
  if wait "${entry#*:}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$t.log")
    cov=$(grep -o 'cov: [0-9]*' "$build/logs/$t.log" | tail -n 1)
    corp=$(find "$build/corpus/$t" -type f | wc -l)
    echo "fuzz $t: ${seconds}s, $runs runs, $cov, corpus $corp files, no finding"
  else
    status=1
    echo "fuzz $t: FINDING, see $build/logs/$t.log and $build/artifacts/" >&2
    grep -A 20 -m 1 'FUZZ CHECK FAILED\|ERROR: AddressSanitizer\|runtime error\|ERROR: libFuzzer' "$build/logs/$t.log" >&2 || true
  fi
done
exit $status
