#!/usr/bin/env bash
# One very large source scanned in plain, macro and exact mode, beside cat reading it: the
# peak resident memory (KB) and the wall time of each, best of RUNS. Two shapes: "lines", a
# few includes then many megabytes of ordinary code lines and comments, and "long", lines of
# about 14 MB each with a string literal every 100 KB. The file is real bytes (not sparse),
# written under TMPDIR and removed at the end; it needs GB of free space there.
# Usage: bench/large_source.sh BUILD_DIR [GB] [lines|long] [RUNS]
set -euo pipefail
build=$(cd "$1" && pwd)
scan="$build/bin/tallowmere-scan"
gb=${2:-4}
shape=${3:-lines}
runs=${4:-2}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo 'int a;' >"$work/a.h"
echo 'int b;' >"$work/b.h"
echo 'int t;' >"$work/tail.h"
python3 - "$work/big.c" "$gb" "$shape" <<'PY'
import sys
out, size, shape = sys.argv[1], int(float(sys.argv[2]) * (1 << 30)), sys.argv[3]
head = '#include "a.h"\n#include <stdio.h>\n#define BIG 1\n/* a header\n   over lines */\n#include "b.h"\n'
if shape == "lines":
    lines = []
    for i in range(20000):
        lines.append('static int f%d(int a, int b) { return a * %d + b / 2; } // "q" %d\n' % (i, i, i))
        if i % 97 == 0:
            lines.append('const char* s%d = "#include <no.h>"; /* c\n * spans\n */ char c%d = \'\\\'\';\n' % (i, i))
    block = ''.join(lines).encode()
else:
    parts = []
    for i in range(600000):
        parts.append('w%d += x%d * 3;' % (i, i))
        if i % 5000 == 0:
            parts.append(' "lit #x" ')
    block = (' '.join(parts) + '\n').encode()
tail = b'#include "tail.h"\n'
with open(out, 'wb') as f:
    f.write(head.encode())
    written = len(head)
    while written + len(block) + len(tail) <= size:
        f.write(block)
        written += len(block)
    f.write(tail)
PY
echo "$(stat -c %s "$work/big.c") bytes, $shape; $(uptime)"
measure() {  # label, command...: best wall time and its peak RSS
  local label=$1
  shift
  local best="" rss=""
  for _ in $(seq 1 "$runs"); do
    /usr/bin/time -o "$work/time" -f '%e %M' "$@" >/dev/null 2>&1 || true
    read -r t m <"$work/time"
    if [[ -z $best ]] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$t
      rss=$m
    fi
  done
  printf '%-6s %8s s %10s KB\n' "$label" "$best" "$rss"
}
measure cat cat "$work/big.c"
for mode in plain macro exact; do
  case $mode in
    plain) flags=(--no-macros) ;;
    macro) flags=() ;;
    exact) flags=(--exact) ;;
  esac
  measure "$mode" "$scan" -d "$work" -m big.c -I "$work" -j 1 "${flags[@]}" -o /dev/null
done
