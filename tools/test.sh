#!/bin/sh
# Installs the dependencies, configures, builds and runs every test.
# Each test program starts its own Xvfb and private mount namespace.
#   tools/test.sh            normal build in build/
#   tools/test.sh --asan     AddressSanitizer + UBSan build in build-asan/
#   tools/test.sh --tsan     ThreadSanitizer build in build-tsan/
#   tools/test.sh --help     this text
set -eu
case "${1:-}" in
  -h|--help) sed -n '2,/^set -eu/{/^#/s/^# \{0,1\}//p;}' "$0"; exit 0 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install-deps.sh"

build="$root/build"
extra=""
case "${1:-}" in
  --asan) build="$root/build-asan"; extra="-DVEK_ASAN=ON" ;;
  --tsan) build="$root/build-tsan"; extra="-DVEK_TSAN=ON" ;;
  "") ;;
  *) echo "usage: $0 [--asan|--tsan]" >&2; exit 2 ;;
esac

# GSlice hides leaks from the sanitizers
export G_SLICE=always-malloc
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:fast_unwind_on_malloc=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp}"
# GLib is not instrumented: its worker threads (GTK's file chooser) would report
# its own futex-guarded state; our locks live in our instrumented code.
export TSAN_OPTIONS="${TSAN_OPTIONS:-second_deadlock_stack=1 ignore_noninstrumented_modules=1 suppressions=$root/tests/tsan.supp}"

# shellcheck disable=SC2086
# The benchmarks are built (not run) so that they cannot rot.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEK_BUILD_BENCH=ON $extra
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"

# The file readers under libFuzzer, 20 seconds each, when clang can build them
# (tools/fuzz.sh installs clang for longer runs by hand).
if command -v clang++ >/dev/null 2>&1 &&
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  "$root/tools/fuzz.sh" 20
fi
