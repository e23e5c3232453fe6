#!/usr/bin/env bash
# Plain-mode scans (results file written) beside the time it takes only to read the files
# those scans read, on /usr/include, on a C source tree (git's, say) and on a generated tree
# of 20,000 headers, all with a warm cache. The files read are the ones the results file
# names as found; they are read with cat, many to a process. Best of RUNS runs each.
# The write floor is the results file's own bytes, already in memory, written to a new file
# in the same folder and made durable as a save makes it (file and folder synced, renamed
# into place): where the results file is much larger than what was read, that, not the
# reading, is what a scan cannot go below, so each scan is also set against read + write.
# Usage: bench/plain_read_floor.sh BUILD_DIR [SOURCE_TREE] [RUNS]
set -euo pipefail
build=$(cd "$1" && pwd)
scan="$build/bin/tallowmere-scan"
tree=${2:-}
runs=${3:-5}
cores=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

best() {  # best wall time of $runs runs of "$@", in seconds
  local best=""
  for _ in $(seq 1 "$runs"); do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    best=$(awk -v b="$best" -v t="$(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')" \
      'BEGIN { if (b == "" || t < b) print t; else print b }')
  done
  printf '%.3f' "$best"
}

# The generated tree: 20,000 headers in 200 folders, each read through one of 400 sources
# that includes 50 of them, and each including a shared header of its folder and one that
# does not exist; text, comments and literals between the directives.
gen="$work/gen"
python3 - "$gen" <<'PY'
import os, sys
root = sys.argv[1]
for m in range(200):
    os.makedirs(f"{root}/include/m{m}", exist_ok=True)
    open(f"{root}/include/m{m}/common.h", "w").write(f"#pragma once\n#define M{m} 1\n")
    for h in range(100):
        text = (f"#ifndef M{m}_H{h}\n#define M{m}_H{h} 1\n/* A header of module {m}.\n"
                f" * It declares a few structures. */\n#include \"common.h\"\n"
                f"#include <missing_{h % 7}.h>\n")
        for i in range(30):
            text += (f"struct S{i} {{ int value; const char* name; }};  // field {i}\n"
                     f"static const char* n{i} = \"s{i}\";\n")
        open(f"{root}/include/m{m}/h{h}.h", "w").write(text + "#endif\n")
os.makedirs(f"{root}/src", exist_ok=True)
for s in range(400):
    text = "".join(f"#include <m{s // 2}/h{(s % 2) * 50 + i}.h>\n" for i in range(50))
    open(f"{root}/src/s{s}.c", "w").write(text + "int main(void) { return 0; }\n")
PY

# Best time of $runs saves of FILE's bytes beside it, timed inside one process so that
# neither starting an interpreter nor reading FILE back is counted.
write_floor() {
  python3 - "$1" "$runs" <<'PY'
import os, sys, time
path, runs = sys.argv[1], int(sys.argv[2])
data = memoryview(open(path, "rb").read())
folder = os.path.dirname(os.path.abspath(path))
target = os.path.join(folder, "floor.xml")
best = None
for run in range(runs):
    temp = os.path.join(folder, f".floor.xml.tmp{run}")
    start = time.perf_counter()
    fd = os.open(temp, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
    for at in range(0, len(data), 1 << 20):
        chunk = data[at:at + (1 << 20)]
        while chunk:
            chunk = chunk[os.write(fd, chunk):]
    os.fsync(fd)
    os.close(fd)
    os.rename(temp, target)
    dirfd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    os.fsync(dirfd)
    os.close(dirfd)
    took = time.perf_counter() - start
    best = took if best is None or took < best else best
os.unlink(target)
print(f"{best:.3f}")
PY
}

gcc_include=$(cc -print-file-name=include)
run_case() {  # label, then the scan's arguments
  local label=$1
  shift
  "$scan" -q -j 1 --no-macros "$@" -o "$work/out.xml" || true
  grep -A1 '^ *Name="/' "$work/out.xml" | paste - - - 2>/dev/null |
    awk -F'"' '/Found="1"/ { print $2 }' | sort -u | tr '\n' '\0' >"$work/files"
  local count bytes
  count=$(tr -cd '\0' <"$work/files" | wc -c)
  bytes=$(xargs -0 cat <"$work/files" | wc -c)
  local read1 scan1 scanN
  read1=$(best sh -c "xargs -0 cat <'$work/files' >/dev/null")
  scan1=$(best "$scan" -q -j 1 --no-macros "$@" -o "$work/o1.xml")
  scanN=$(best "$scan" -q -j "$cores" --no-macros "$@" -o "$work/oN.xml")
  cmp -s "$work/o1.xml" "$work/oN.xml" && same=identical || same=DIFFERENT
  local written write1 floor
  written=$(wc -c <"$work/o1.xml")
  write1=$(write_floor "$work/o1.xml")
  floor=$(awk -v r="$read1" -v w="$write1" 'BEGIN { printf "%.3f", r + w }')
  ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
  printf '%-14s %6d files %10d bytes: read %s s; plain -j 1 %s s (%sx); -j %d %s s (%sx); results %s\n' \
    "$label" "$count" "$bytes" "$read1" "$scan1" "$(ratio "$scan1" "$read1")" \
    "$cores" "$scanN" "$(ratio "$scanN" "$read1")" "$same"
  printf '%-14s %10d bytes written: write %s s; read + write %s s; plain -j 1 %sx, -j %d %sx of read + write\n' \
    "" "$written" "$write1" "$floor" "$(ratio "$scan1" "$floor")" "$cores" "$(ratio "$scanN" "$floor")"
}

run_case "/usr/include" -d /usr/include -m '*.h;*.c;*.cpp;*.hpp' -r
run_case "generated" -d "$gen/src" -m '*.c' -r -I "$gen/include"
if [[ -n "$tree" ]]; then
  src=$(cd "$tree" && pwd)
  run_case "$(basename "$src")" -d "$src" -m '*.c' -r \
    -I "$src;$src/compat;$gcc_include;/usr/include/x86_64-linux-gnu;/usr/include"
fi
