#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs one of them, seeded from the PNG test
# suite and from the inputs kept in fuzz/regressions/TARGET.
#
#   fuzz/run.sh TARGET SECONDS [BUILD_DIR]     (BUILD_DIR defaults to build-fuzz)
#
# TARGET is read, operations or threshold. The corpus grows in
# BUILD_DIR/corpus/TARGET; crashing inputs land in BUILD_DIR/artifacts/TARGET.
# Extra libFuzzer flags may follow in FUZZ_FLAGS.
set -euo pipefail
cd "$(dirname "$0")/.."
usage="usage: fuzz/run.sh read|operations|threshold SECONDS [BUILD_DIR]"
target=${1:?$usage}
seconds=${2:?$usage}
dir=${3:-build-fuzz}
case $target in
  read | operations | threshold) ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
command -v clang++-14 >/dev/null || { echo "needs clang-14: apt-get install clang-14" >&2; exit 1; }

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
  -DDRAXL_SANITIZE=ON -DDRAXL_BUILD_FUZZ=ON -DDRAXL_BUILD_APP=OFF -DDRAXL_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" --target "${target}_fuzzer"

corpus=$dir/corpus/$target
artifacts=$dir/artifacts/$target
mkdir -p "$corpus" "$artifacts"
seeds=()
for folder in "fuzz/regressions/$target" "${DRAXL_PNGSUITE:-../shared/pngsuite}"; do
  [ -d "$folder" ] && seeds+=("$folder")
done
export ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_may_return_null=1:detect_leaks=1}
exec "$dir/fuzz/${target}_fuzzer" "$corpus" "${seeds[@]}" \
  -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=4096 -malloc_limit_mb=2048 -max_len=262144 -dict=fuzz/png.dict \
  -artifact_prefix="$artifacts/" ${FUZZ_FLAGS:-}
