#!/usr/bin/env bash
# Macro-mode scan of a C source tree (git's, say) beside clang-scan-deps on the same sources,
# on one thread and on every core, in one run, plus plain mode beside reading the bytes.
# Builds the compilation database clang-scan-deps needs from the list of .c files.
# Usage: bench/git_scan_deps.sh SOURCE_DIR [BUILD_DIR]
set -euo pipefail
src=$(cd "$1" && pwd)
build=${2:-build}
scan="$build/bin/tallowmere-scan"
deps=$(command -v clang-scan-deps-14 || command -v clang-scan-deps || true)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gcc_include=$(cc -print-file-name=include)
includes="$src;$src/compat;$gcc_include;/usr/include/x86_64-linux-gnu;/usr/include"
cores=$(nproc)

find "$src" -name '*.c' | sort >"$work/files"
{
  echo '['
  sep=''
  while read -r file; do
    printf '%s{"directory":"%s","file":"%s","arguments":["clang","-c","-I%s","-I%s/compat","%s","-o","/dev/null"]}\n' \
      "$sep" "$src" "$file" "$src" "$src" "$file"
    sep=','
  done <"$work/files"
  echo ']'
} >"$work/compile_commands.json"
echo "$(wc -l <"$work/files") sources"

seconds() { { /usr/bin/time -f "%e" "$@" 2>&1 >/dev/null || true; } | tail -n 1; }

read_s=$(seconds sh -c "find '$src' '$gcc_include' /usr/include -name '*.[ch]' -print0 | xargs -0 cat")
plain1=$(seconds "$scan" -q -j 1 --no-macros -d "$src" -m '*.c' -r -I "$includes" -o "$work/p1.xml")
macro1=$(seconds "$scan" -q -j 1 -d "$src" -m '*.c' -r -I "$includes" -o "$work/m1.xml")
macroN=$(seconds "$scan" -q -j "$cores" -d "$src" -m '*.c' -r -I "$includes" -o "$work/mN.xml")
cmp -s "$work/m1.xml" "$work/mN.xml" && same=identical || same=DIFFERENT
echo "reading every .c/.h under the tree and the system folders: ${read_s} s"
echo "plain mode -j 1: ${plain1} s"
echo "macro mode -j 1: ${macro1} s; -j $cores: ${macroN} s; results $same"
if [[ -n "$deps" ]]; then
  deps1=$(seconds "$deps" -compilation-database="$work/compile_commands.json" -j 1)
  depsN=$(seconds "$deps" -compilation-database="$work/compile_commands.json" -j "$cores")
  echo "clang-scan-deps -j 1: ${deps1} s; -j $cores: ${depsN} s"
fi
