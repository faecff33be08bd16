#!/usr/bin/env bash
# Builds the PNG read fuzzer with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs it seeded from the PNG test suite.
#
#   fuzz/run.sh [SECONDS] [BUILD_DIR]      (defaults: 600, build-fuzz)
#
# The corpus grows in BUILD_DIR/corpus; crashing inputs land in
# BUILD_DIR/artifacts. Extra libFuzzer flags may follow in FUZZ_FLAGS.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
dir=${2:-build-fuzz}
suite=${DRAXL_PNGSUITE:-../shared/pngsuite}
mkdir -p "$dir/obj" "$dir/corpus" "$dir/artifacts"

flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined
       -fno-sanitize-recover=undefined -I.)
sources=(platform/*.cpp $(find png -name '*.cpp' | sort))
objects=()
for src in "${sources[@]}"; do
  obj="$dir/obj/${src//\//_}.o"
  objects+=("$obj")
  if [ ! -e "$obj" ] || [ "$src" -nt "$obj" ] || [ "$(find platform png -name '*.h' -newer "$obj" | head -1)" ]; then
    echo "compiling $src"
    clang++-14 "${flags[@]}" -fsanitize=fuzzer-no-link -c "$src" -o "$obj"
  fi
done
clang++-14 "${flags[@]}" -fsanitize=fuzzer fuzz/ReadFuzzer.cpp "${objects[@]}" -lz -lisal -ldeflate \
  -o "$dir/read_fuzzer"

seeds=()
[ -d "$suite" ] && seeds+=("$suite")
export ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_may_return_null=1:detect_leaks=1}
exec "$dir/read_fuzzer" "$dir/corpus" "${seeds[@]}" \
  -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=4096 -malloc_limit_mb=2048 -max_len=262144 \
  -artifact_prefix="$dir/artifacts/" ${FUZZ_FLAGS:-}
