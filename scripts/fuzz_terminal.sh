#!/usr/bin/env bash
# Fuzzes Terminal::feed with libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer,
# then floods it with random bytes and checks that memory stays bounded.
#   scripts/fuzz_terminal.sh [SECONDS] [FLOOD_BYTES]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
flood=${2:-268435456}
out=${FUZZ_OUT:-$root/build/fuzz}
mkdir -p "$out/corpus"
cp "$root"/tests/terminal/data/*.bin "$out/corpus/"

sources=("$root"/src/terminal/emulator_screen.cpp "$root"/src/terminal/emulator_parser.cpp "$root"/src/terminal/char_width.cpp
         "$root"/src/common/utf8.cpp)
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all
       -I"$root/src" -I"$root/tests/terminal")

clang++ "${flags[@]}" -fsanitize=fuzzer "$root/fuzz/terminal_feed_fuzz.cpp" "${sources[@]}" -o "$out/terminal_feed_fuzz"
# The flood measures memory, so it leaves out AddressSanitizer (whose quarantine keeps freed
# blocks resident) and keeps UndefinedBehaviorSanitizer.
clang++ -std=c++20 -O2 -g -fsanitize=undefined -fno-sanitize-recover=all -I"$root/src" -I"$root/tests/terminal" \
  "$root/fuzz/terminal_flood.cpp" "${sources[@]}" -o "$out/terminal_flood"

"$out/terminal_feed_fuzz" -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 "$out/corpus"
"$out/terminal_flood" "$flood" 256
