#!/usr/bin/env bash
# Compares the compiler-exact mode with clang-scan-deps (one thread and all cores) and, for
# every entry, its set of files with the compiler's own `-M` list.
# Usage: bench/exact_compare.sh BUILD_DIR COMPILE_COMMANDS_JSON [RUNS]
#        bench/exact_compare.sh BUILD_DIR --git GIT_SOURCE_DIR [RUNS]
# With --git, compile_commands.json is made in GIT_SOURCE_DIR from its `make -n` commands.
# Needs python3, gcc and clang-scan-deps-14 (Debian clang-tools-14). Times are the best of
# RUNS (default 3) wall-clock runs.
set -euo pipefail
build=$(cd "$1" && pwd)
scan="$build/bin/tallowmere-scan"
if [[ $2 == --git ]]; then
  src=$(cd "$3" && pwd)
  runs=${4:-3}
  db="$src/compile_commands.json"
  (cd "$src" && make -n -k all NO_CURL=1 2>/dev/null) | python3 -c '
import json, shlex, sys
src = sys.argv[1]
entries = []
for line in sys.stdin:
    if " -c " not in line or ".o -c" not in line:
        continue
    command = line.split(";", 1)[1].strip() if line.startswith("echo") else line.strip()
    args = shlex.split(command)
    files = [a for a in args if a.endswith(".c")]
    if args[0] not in ("cc", "gcc") or not files:
        continue
    entries.append({"directory": src, "command": command, "file": files[-1]})
json.dump(entries, open(src + "/compile_commands.json", "w"), indent=1)
print(len(entries), "entries", file=sys.stderr)
' "$src"
else
  db=$(realpath "$2")
  runs=${3:-3}
fi
cores=$(nproc)
best() {  # best wall time of $runs runs of "$@", in seconds
  local best=""
  for _ in $(seq 1 "$runs"); do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    best=$(python3 -c "b='$best'; t=$end-$start; print(t if not b or t < float(b) else b)")
  done
  printf '%.3f' "$best"
}
t1=$(best "$scan" -p "$db" --exact -j 1 -q -o /dev/null)
c1=$(best clang-scan-deps-14 -compilation-database "$db" -j 1)
tn=$(best "$scan" -p "$db" --exact -j "$cores" -q -o /dev/null)
cn=$(best clang-scan-deps-14 -compilation-database "$db" -j "$cores")
echo "one thread:  tallowmere-scan --exact -j 1 ${t1}s, clang-scan-deps-14 -j 1 ${c1}s, ratio $(python3 -c "print(round($t1/$c1, 3))")"
echo "$cores cores: tallowmere-scan --exact -j $cores ${tn}s, clang-scan-deps-14 -j $cores ${cn}s, ratio $(python3 -c "print(round($tn/$cn, 3))")"

# The files of each entry against gcc -M for the same command.
"$scan" -p "$db" --exact -q --format make >/tmp/tm_exact_make.$$ 2>/dev/null || true
python3 - "$db" /tmp/tm_exact_make.$$ <<'PY'
import json, os, shlex, subprocess, sys
db, ours_path = sys.argv[1], sys.argv[2]
ours = {}
for line in open(ours_path):
    if ": " not in line and not line.rstrip().endswith(":"):
        continue
    head, _, rest = line.partition(":")
    ours[os.path.realpath(head)] = {os.path.realpath(p) for p in rest.split()}
entries = json.load(open(db))
same = differ = 0
for e in entries:
    args = e.get("arguments") or shlex.split(e["command"])
    keep, skip = [], False
    for a in args:
        if skip:
            skip = False
            continue
        if a in ("-o", "-MF", "-MQ", "-MT"):
            skip = True
            continue
        if a in ("-c", "-MMD", "-MP", "-MD"):
            continue
        keep.append(a)
    run = subprocess.run(keep + ["-M", "-MG"], cwd=e["directory"], capture_output=True, text=True)
    words = run.stdout.replace("\\\n", " ").split(":", 1)[-1].split()
    # -MG names a missing header as written; the mode shows it as not found instead.
    theirs = {os.path.realpath(os.path.join(e["directory"], w)) for w in words
              if os.path.exists(os.path.join(e["directory"], w))}
    main = os.path.realpath(os.path.join(e["directory"], e["file"]))
    mine = ours.get(main, set()) | {main}
    if mine == theirs:
        same += 1
    else:
        differ += 1
        if differ <= 5:
            print("differs:", e["file"], "only ours:", sorted(mine - theirs)[:5],
                  "only gcc:", sorted(theirs - mine)[:5])
print(f"file sets equal to gcc -M: {same} of {same + differ} entries")
PY
rm -f /tmp/tm_exact_make.$$
