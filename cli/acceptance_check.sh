#!/usr/bin/env bash
# End-to-end checks of the built tallowmere-scan: the command-line contract, the results
# file byte for byte, and bad input that must neither crash nor hang.
#
# Usage: cli/acceptance_check.sh [path/to/tallowmere-scan]   (default: build/bin/...)
# Environment: CHAIN_DEPTH (default 100000) sets the length of the include chain.
# Prints one line per failed check and exits 1 when any failed. Works in a temporary
# directory of its own and removes it.
set -uo pipefail

SCAN=${1:-"$(dirname "$0")/../build/bin/tallowmere-scan"}
SCAN=$(cd "$(dirname "$SCAN")" && pwd)/$(basename "$SCAN")
CHAIN_DEPTH=${CHAIN_DEPTH:-100000}
if [[ ! -x $SCAN ]]; then
  echo "no scanner at $SCAN" >&2
  exit 2
fi

WORK=$(mktemp -d)
trap 'chmod -R u+w "$WORK" 2>/dev/null; rm -rf "$WORK"' EXIT
cd "$WORK" || exit 2

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# expect_status NAME WANT GOT
expect_status() {
  [[ $3 == "$2" ]] || fail "$1: exit status $3, expected $2"
}
blank_lines() {  # n line feeds
  local i
  for ((i = 0; i < $1; i++)); do printf '\n'; done
}

# --- The layout: one source (42 lines) including a.h (7), b.h (12, includes a.h), c.h (missing).
mkdir ex
{ printf '#include "a.h"\n#include "b.h"\n#include "c.h"\n'; blank_lines 38; } >ex/main.cpp
{ printf '#pragma once\n'; blank_lines 5; } >ex/a.h
{ printf '#include "a.h"\n'; blank_lines 10; } >ex/b.h
cat >expected.xml <<'EOF'
<?xml version="1.0"?>
<parseResults>
   <File
      Name="main.cpp"
      Found="1"
      Multiple="0"
      Lines="42"
      IncludedFiles="3">
      <File
         Name="a.h"
         Found="1"
         Multiple="0"
         Lines="7"
         IncludedFiles="0">
      </File>
      <File
         Name="b.h"
         Found="1"
         Multiple="0"
         Lines="12"
         IncludedFiles="1">
         <File
            Name="a.h"
            Found="1"
            Multiple="1"
            Lines="7"
            IncludedFiles="0">
         </File>
      </File>
      <File
         Name="c.h"
         Found="0"
         Multiple="0"
         Lines="0"
         IncludedFiles="0">
      </File>
   </File>
</parseResults>
EOF
"$SCAN" --dir "$WORK/ex" --mask '*.cpp' >long.xml 2>long.err
expect_status "layout" 0 $?
sed "s#$WORK/ex/##" long.xml | cmp -s - expected.xml || fail "layout differs from the example"
[[ -s long.err ]] && fail "stderr not empty without a terminal"

# --- Option forms give the same bytes; -o writes the file and nothing to stdout.
"$SCAN" -d "$WORK/ex" -m '*.cpp' -q >short.xml
cmp -s short.xml long.xml || fail "short options differ from long ones"
"$SCAN" --dir="$WORK/ex" --mask='*.cpp' >equals.xml
cmp -s equals.xml long.xml || fail "--opt=value differs"
for opt in -o --output; do
  "$SCAN" -d "$WORK/ex" -m '*.cpp' "$opt" out.xml >out.stdout
  expect_status "$opt" 0 $?
  cmp -s out.xml long.xml || fail "$opt wrote different bytes"
  [[ -s out.stdout ]] && fail "$opt also wrote to stdout"
  rm -f out.xml
done

# --- --load: a valid file is written out again (line counts are not stored); rejects.
"$SCAN" --load long.xml >loaded.xml
expect_status "--load" 0 $?
sed 's/Lines="[0-9]*"/Lines="0"/' long.xml | cmp -s - loaded.xml || fail "--load changed more than line counts"
"$SCAN" --load loaded.xml | cmp -s - loaded.xml || fail "--load of a loaded file is not stable"
printf 'not xml' >bad1.xml
printf '<?xml version="1.0"?>\n<ParseResults>\n</ParseResults>\n' >bad2.xml
printf '<other/><parseResults></parseResults>\n' >bad3.xml
: >bad4.xml
for bad in bad1.xml bad2.xml bad3.xml bad4.xml missing.xml; do
  "$SCAN" --load "$bad" >rej.stdout 2>rej.err
  expect_status "--load $bad" 1 $?
  [[ $(cat rej.err) == "The selected file is not a valid search results file." ]] ||
    fail "--load $bad: message was '$(cat rej.err)'"
  [[ -s rej.stdout ]] && fail "--load $bad wrote to stdout"
done

# --- --unfound: each name once, first-seen order of a walk over the top-level files.
mkdir -p uf/inc
printf '#include "z.h"\n#include "x.h"\n#include <q.h>\n' >uf/1.c
printf '#include "a_missing.h"\n#include "m.h"\n#include "x.h"\n' >uf/2.c
printf '#include "m.h"\n#include "z.h"\n' >uf/inc/x.h
want=$'z.h\nm.h\nq.h\na_missing.h'
for mode in "" --no-macros; do
  got=$("$SCAN" -d uf -m '*.c' -I uf/inc --unfound $mode)
  [[ $got == "$want" ]] || fail "--unfound $mode: got '$got'"
done
"$SCAN" -d uf -m '*.c' -I uf/inc >uf.xml
[[ $("$SCAN" --load uf.xml --unfound) == "$want" ]] || fail "--unfound after --load"
"$SCAN" -d uf -m '*.c' -I uf/inc --fail-on-unfound >/dev/null
expect_status "--fail-on-unfound with missing includes" 3 $?
INCLUDE="$WORK/uf/inc:$WORK/nowhere" "$SCAN" -d ex -m 'a.h' -I '%INCLUDE' --fail-on-unfound >/dev/null
expect_status "--fail-on-unfound with everything found" 0 $?

# --- Usage errors: status 2, one line, then a hint to --help.
for args in "--bogus" "-x" "--dir" "-d" "stray" "--recurse=1" "--load a.xml --dir x"; do
  # shellcheck disable=SC2086
  "$SCAN" $args >usage.stdout 2>usage.err
  expect_status "usage '$args'" 2 $?
  [[ $(wc -l <usage.err) -eq 2 && $(sed -n 2p usage.err) == *--help* ]] ||
    fail "usage '$args': stderr was '$(cat usage.err)'"
  [[ -s usage.stdout ]] && fail "usage '$args' wrote to stdout"
done
"$SCAN" --help | grep -q -- '--fail-on-unfound' || fail "--help lacks the options"
"$SCAN" -h >/dev/null || fail "-h failed"
"$SCAN" --version | grep -q . || fail "--version printed nothing"

# --- Answers about the include graph of the example layout; paths shown relative to ex/.
rel() { sed "s#$WORK/ex/##g"; }
# expect_answer NAME WANT ARGS...: stdout with the ex/ prefix removed must equal WANT.
expect_answer() {
  local name=$1 want=$2 got
  shift 2
  got=$("$SCAN" "$@" | rel)
  [[ $got == "$want" ]] || fail "$name: got '$got', expected '$want'"
}
tab=$'\t'
expect_answer "--why" "main.cpp -> a.h" -d ex -m '*.cpp' --why a.h
expect_answer "--why by a path end" "main.cpp -> b.h" -d ex -m '*.cpp' --why ex/b.h
expect_answer "--why a missing name" "main.cpp -> c.h" -d ex -m '*.cpp' --why c.h
expect_answer "--included-by" $'b.h\nmain.cpp' -d ex -m '*.cpp' --included-by a.h
expect_answer "--cost" "61${tab}1${tab}main.cpp
19${tab}1${tab}b.h
7${tab}1${tab}a.h
0${tab}1${tab}c.h" -d ex -m '*.cpp' --cost
expect_answer "--cost N before an option" "61${tab}1${tab}main.cpp" -d ex -m '*.cpp' --cost 1 -q
expect_answer "--cost=N" $'61\t1\tmain.cpp\n19\t1\tb.h' -d ex -m '*.cpp' --cost=2
expect_answer "--cost after --load" "0${tab}1${tab}a.h" --load long.xml --cost 1
expect_answer "--format tree" $'main.cpp\n  a.h\n  b.h\n    a.h (repeat)\n  c.h (not found)' \
  -d ex -m '*.cpp' --format tree
expect_answer "--format make" "main.cpp: a.h b.h" -d ex -m '*.cpp' --format make
expect_answer "--format json" '{"files": [{"path": "main.cpp", "found": true, "lines": 42}, {"path": "a.h", "found": true, "lines": 7}, {"path": "b.h", "found": true, "lines": 12}, {"path": "c.h", "found": false, "lines": 0}], "includes": [{"from": 0, "to": 1}, {"from": 0, "to": 2}, {"from": 2, "to": 1}, {"from": 0, "to": 3}], "roots": [0]}' \
  -d ex -m '*.cpp' --format json
expect_answer "--format dot" 'digraph includes {
  n0 [label="main.cpp"];
  n1 [label="a.h"];
  n2 [label="b.h"];
  n3 [label="c.h", style=dashed];
  n0 -> n1;
  n0 -> n2;
  n2 -> n1;
  n0 -> n3;
}' -d ex -m '*.cpp' --format dot
"$SCAN" -d ex -m '*.cpp' --format xml | cmp -s - long.xml || fail "--format xml differs from the default"
if command -v python3 >/dev/null; then
  mkdir -p js && printf '#include "caf\xe9.h"\n#include "q\\"\t.h"\n' >js/m.c
  "$SCAN" -d js -m '*.c' --format json | python3 -c 'import json,sys; json.load(sys.stdin)' ||
    fail "--format json of odd bytes is not valid JSON"
fi
mkdir -p cy hint/sub
printf '#include "x.h"\n' >cy/p.c
printf '#include "y.h"\n' >cy/x.h
printf '#include "x.h"\n#include "p.c"\n' >cy/y.h
got=$("$SCAN" -d cy -m '*.c' --cycles | sed "s#$WORK/cy/##g")
[[ $got == "p.c -> x.h -> y.h -> p.c" ]] || fail "--cycles: got '$got'"
: >hint/sub/c.h
got=$("$SCAN" -d ex -m '*.cpp' -I "$WORK/hint" --unfound --explain)
[[ $got == "c.h
  found as $WORK/hint/sub/c.h; the include directory $WORK/hint/sub would resolve it" ]] ||
  fail "--unfound --explain: got '$got'"
"$SCAN" -d ex -m '*.cpp' -I "$WORK/hint/sub" -o old.xml
got=$("$SCAN" -d ex -m '*.cpp' --diff old.xml | rel)
[[ $got == "! c.h
+ main.cpp -> c.h
- main.cpp -> $WORK/hint/sub/c.h" ]] || fail "--diff: got '$got'"
[[ -z $("$SCAN" -d ex -m '*.cpp' -I "$WORK/hint/sub" --diff old.xml) ]] || fail "--diff of the same search"
for args in "--format svg" "--cost x" "--why a.h --cycles" "--explain" "--format json --cost"; do
  # shellcheck disable=SC2086
  "$SCAN" --load long.xml $args >usage.stdout 2>usage.err
  expect_status "usage '$args'" 2 $?
  [[ -s usage.stdout ]] && fail "usage '$args' wrote to stdout"
done

# --- Output that cannot be written: status 1, one line naming it.
"$SCAN" -d ex -m '*.cpp' -o "$WORK/no/such/dir/out.xml" 2>unwritable.err
expect_status "unwritable output" 1 $?
if ! { [[ $(wc -l <unwritable.err) -eq 1 ]] && grep -q "no/such/dir/out.xml" unwritable.err; }; then
  fail "unwritable output: stderr was '$(cat unwritable.err)'"
fi

# --- A path holding a double quote survives the round trip.
mkdir dq
printf '#include <a"b.h>\n#include <x&y.h>\n' >dq/m.c
"$SCAN" -d dq -m '*.c' >dq.xml
grep -q "Name='a\"b.h'" dq.xml || fail "double-quoted name not written in single quotes"
[[ $("$SCAN" --load dq.xml --unfound) == $'a"b.h\nx&y.h' ]] || fail "double-quoted name lost on loading"

# --- A failed save leaves the old file and no temporary file.
mkdir -p big/inc
for i in $(seq 1 60); do printf '#include "h%d.h"\n#include "gone%d.h"\n' "$i" "$i" >"big/f$i.c"; done
for i in $(seq 1 60); do : >"big/inc/h$i.h"; done
mkdir save && echo "previous" >save/out.xml
(
  trap '' XFSZ
  ulimit -f 1
  "$SCAN" -d big -m '*.c' -I big/inc -o save/out.xml 2>/dev/null
)
expect_status "save over the file size limit" 1 $?
[[ $(cat save/out.xml) == previous ]] || fail "failed save damaged the old file"
[[ $(ls -A save) == out.xml ]] || fail "failed save left files behind: $(ls -A save)"

# --- Saving to something that is not a regular file writes into it, not over it.
mkfifo save/pipe
(timeout 5 cat save/pipe >piped.xml) &
reader=$!
timeout 20 "$SCAN" -d ex -m '*.cpp' -o save/pipe
expect_status "-o a FIFO" 0 $?
[[ -p save/pipe ]] || fail "-o replaced a FIFO with a regular file"
wait "$reader"
cmp -s piped.xml long.xml || fail "-o to a FIFO: the reader did not get the results"

# --- Ctrl+C: status 130, a complete results file of what was finished.
# Each top-level file gives the header another N, and each of its 100,000 definitions
# reads N, so no two replays are alike and none is known ahead: one thread takes seconds.
mkdir -p slow/inc
{ printf '#if N == 1\n#endif\n'; seq 1 100000 | sed 's/^/#define X/; s/$/ N + 1/'; } >slow/inc/huge.h
for i in $(seq 1 1000); do printf '#define N %d\n#include "huge.h"\n' "$i" >"slow/s$i.c"; done
"$SCAN" -d slow -m '*.c' -I slow/inc -j 1 >int.xml &
pid=$!
sleep 1
kill -INT "$pid"
wait "$pid"
expect_status "SIGINT" 130 $?
[[ $(tail -n 1 int.xml) == "</parseResults>" ]] || fail "SIGINT: results file not closed"
"$SCAN" --load int.xml >/dev/null || fail "SIGINT: results file does not load"
roots=$(grep -c '^   <File' int.xml)
((roots > 0 && roots < 1000)) || fail "SIGINT: $roots top-level files (expected a partial run)"

# --- Progress goes to a terminal only.
if command -v script >/dev/null; then
  script -qfc "'$SCAN' -d ex -m '*.cpp' >tty.xml" tty.log >/dev/null 2>&1
  grep -q 'Files processed' tty.log || fail "no progress on a terminal"
  script -qfc "'$SCAN' -q -d ex -m '*.cpp' >tty.xml" quiet.log >/dev/null 2>&1
  grep -q 'Files processed' quiet.log && fail "-q still shows progress"
fi

# --- Workspaces: load failures print the messages alone on stderr and exit 1.
mkdir -p wsp/p wsp/q wsp/dir.dsw
# shellcheck disable=SC2016  # the $(CFG) of project files, not the shell's
printf '# Begin Project\r\n!IF  "$(CFG)" == "P - Win32 Debug"\r\n# ADD CPP /D "DBG"\r\n!ELSEIF  "$(CFG)" == "P - Win32 Release"\r\n# ADD CPP /D "REL"\r\n!ENDIF\r\n# Begin Target\r\n# Name "P - Win32 Debug"\r\n# Name "P - Win32 Release"\r\n# Begin Source File\r\nSOURCE=.\\p.c\r\n# End Source File\r\n# End Target\r\n' >wsp/p/P.dsp
# shellcheck disable=SC2016
printf '# Begin Project\n!IF  "$(CFG)" == "q-lib - WIN32 DEBUG"\n# ADD CPP /D "QDBG"\n!ENDIF\n# Begin Target\n# Name "q-lib - WIN32 DEBUG"\n# Begin Source File\nSOURCE=.\\q.c\n# End Source File\n# End Target\n' >wsp/q/q-lib.dsp
printf 'Project: "P"=.\\p\\P.dsp - Package Owner=<4>\r\nProject: "q-lib"="q\\q-lib.dsp" - Package Owner=<4>\r\nProject: "gone"=.\\gone.dsp - Package Owner=<4>\r\n' >wsp/all.DSW
printf '#ifdef DBG\n#include "p_debug.h"\n#endif\n#ifdef REL\n#include "p_release.h"\n#endif\n' >wsp/p/p.c
printf '#ifdef QDBG\n#include "q_debug.h"\n#endif\n' >wsp/q/q.c
cannot='Failed to load workspace.  Cannot start file search.'
unsupported='The file type you selected is not supported.'
unreadable='One or more errors occurred while reading the workspace.'
for c in "wsp/p/p.c|$unsupported"$'\n'"$cannot" "wsp/p/P|$cannot" \
  "wsp/missing.dsw|$unreadable"$'\n'"$cannot" "wsp/missing.vcproj|$unreadable"$'\n'"$cannot" \
  "wsp/dir.dsw|$unreadable"$'\n'"$cannot"; do
  path=${c%%|*}
  "$SCAN" -w "$path" -m '*.c' >wsfail.stdout 2>wsfail.err
  expect_status "-w $path" 1 $?
  [[ $(cat wsfail.err) == "${c#*|}" && $(tail -c 1 wsfail.err) == "" ]] ||
    fail "-w $path: stderr was '$(cat wsfail.err)'"
  [[ -s wsfail.stdout ]] && fail "-w $path wrote to stdout"
done

# --- Offered configurations: GetConfigurations order, each once whatever its letter case.
# The project that cannot be read is named on stderr, once per run; the rest loads.
gone="tallowmere-scan: cannot read the project '$(pwd -P)/wsp/gone.dsp'"
got=$("$SCAN" -w wsp/all.DSW --list-configs 2>list.err)
expect_status "--list-configs" 0 $?
[[ $got == $'Win32 Debug\nWin32 Release' ]] || fail "--list-configs: got '$got'"
[[ $(cat list.err) == "$gone" ]] || fail "--list-configs: stderr '$(cat list.err)'"
got=$(cd wsp/q && "$SCAN" -w ../all.DSW -m '*.c' --unfound 2>/dev/null)
[[ $got == $'p_debug.h\nq_debug.h' ]] || fail "first configuration: unfound '$got'"
got=$("$SCAN" -w wsp/all.DSW -m '*.c' -c 'Win32 Release' --unfound 2>cfg.err)
[[ $got == $'p_release.h\nq_debug.h' && $(cat cfg.err) == "$gone" ]] ||
  fail "-c 'Win32 Release': unfound '$got', stderr '$(cat cfg.err)'"
got=$("$SCAN" -w wsp/all.DSW -m '*.c' -c 'Win32 Nothing' --unfound 2>cfg.err)
expect_status "-c of no project" 0 $?
[[ $got == $'p_debug.h\nq_debug.h' ]] || fail "-c of no project: unfound '$got'"
if ! { [[ $(wc -l <cfg.err) -eq 2 && $(head -n 1 cfg.err) == "$gone" ]] &&
  grep -q 'Win32 Nothing' cfg.err; }; then
  fail "-c of no project: stderr '$(cat cfg.err)'"
fi

# --- No file matched: said on stderr, exit 0, an empty results file.
"$SCAN" -w wsp/p/P.dsp -m '*.none' >nomatch.xml 2>nomatch.err
expect_status "-w with no matching file" 0 $?
[[ $(cat nomatch.err) == "No file matched the masks." ]] ||
  fail "-w with no matching file: stderr '$(cat nomatch.err)'"
"$SCAN" --load nomatch.xml >/dev/null || fail "-w with no matching file: results do not load"
got=$("$SCAN" -w wsp/p/P.dsp --unfound 2>nomask.err)
[[ $got == 'p_debug.h' && ! -s nomask.err ]] || fail "-w without -m: unfound '$got'"

# --- MSBuild: a .vcxproj alone offers its configurations; a .sln offers its own, mapped to
# the project's; a condition that cannot be evaluated is warned about and counts as false.
mkdir -p msb/app
# shellcheck disable=SC2016  # MSBuild's $(...), not the shell's
printf '<?xml version="1.0" encoding="utf-8"?>\r\n<Project xmlns="http://schemas.microsoft.com/developer/msbuild/2003">\r\n  <ItemGroup Label="ProjectConfigurations">\r\n    <ProjectConfiguration Include="Debug|Win32"/>\r\n    <ProjectConfiguration Include="Release|x64"/>\r\n  </ItemGroup>\r\n  <Import Project="$(VCTargetsPath)\\Microsoft.Cpp.Default.props"/>\r\n  <ItemDefinitionGroup Condition="'"'"'$(Configuration)'"'"'=='"'"'Debug'"'"'">\r\n    <ClCompile><PreprocessorDefinitions>DBG;%%(PreprocessorDefinitions)</PreprocessorDefinitions></ClCompile>\r\n  </ItemDefinitionGroup>\r\n  <ItemGroup>\r\n    <ClCompile Include="app.c"/>\r\n    <ClCompile Include="odd.c" Condition="@(None) != '"'"''"'"'"/>\r\n    <ClCompile Include="rel.c"><ExcludedFromBuild Condition="'"'"'$(Platform)'"'"'=='"'"'Win32'"'"'">true</ExcludedFromBuild></ClCompile>\r\n  </ItemGroup>\r\n</Project>\r\n' >msb/app/app.vcxproj
printf 'Microsoft Visual Studio Solution File, Format Version 12.00\r\nProject("{8BC9CEB8-8B4A-11D0-8D11-00A0C91BC942}") = "app", "app\\app.vcxproj", "{A1}"\r\nEndProject\r\nGlobal\r\n\tGlobalSection(SolutionConfigurationPlatforms) = preSolution\r\n\t\tDev|All = Dev|All\r\n\t\tShip|All = Ship|All\r\n\tEndGlobalSection\r\n\tGlobalSection(ProjectConfigurationPlatforms) = postSolution\r\n\t\t{A1}.Dev|All.ActiveCfg = Debug|Win32\r\n\t\t{A1}.Ship|All.ActiveCfg = Release|x64\r\n\tEndGlobalSection\r\nEndGlobal\r\n' >msb/all.sln
printf '#ifdef DBG\n#include "dbg.h"\n#endif\n' >msb/app/app.c
printf '#include "rel.h"\n' >msb/app/rel.c
printf '#include "odd.h"\n' >msb/app/odd.c
# Named as the solution names it, or as typed.
odd="(13): cannot evaluate the condition \"@(None) != ''\" (item lists cannot be evaluated: @(None)); taken as false"
for c in "msb/app/app.vcxproj||Debug|Win32"$'\n'"Release|x64" "msb/all.sln||Dev|All"$'\n'"Ship|All" \
  "msb/app/app.vcxproj|Release|x64|rel.h" "msb/all.sln|Dev|All|dbg.h" "msb/all.sln|Ship|All|rel.h"; do
  path=${c%%|*}
  rest=${c#*|}
  if [[ $rest == \|* ]]; then
    got=$("$SCAN" -w "$path" --list-configs 2>msb.err)
    want=${rest#|}
  else
    config=${rest%|*}
    want=${rest##*|}
    got=$("$SCAN" -w "$path" -c "$config" --unfound 2>msb.err)
  fi
  expect_status "-w $path $rest" 0 $?
  [[ $got == "$want" ]] || fail "-w $path $rest: got '$got'"
  named=msb/app/app.vcxproj
  [[ $path == *.sln ]] && named=$(pwd -P)/$named
  [[ $(cat msb.err) == "tallowmere-scan: warning: $named$odd" ]] ||
    fail "-w $path $rest: stderr '$(cat msb.err)'"
done

# --- Bad project files: never a crash, never a hang.
mkdir -p wsbad
head -c 100000 "$SCAN" >wsbad/junk.dsp
head -c 100000 "$SCAN" >wsbad/junk.vcproj
head -c 100000 "$SCAN" >wsbad/junk.vcxproj
{ printf '<Project><ItemGroup><ProjectConfiguration Include="D|W"/></ItemGroup><PropertyGroup Condition="'; head -c 200000 /dev/zero | tr '\0' '('; printf '"/><Import Project="cycle.vcxproj"/></Project>'; } >wsbad/deep.vcxproj
printf '<Project><ItemGroup><ProjectConfiguration Include="D|W"/></ItemGroup><Import Project="cycle.vcxproj"/><ItemGroup><ClCompile Include="*.c;**\\*.x;$(X"/></ItemGroup></Project>' >wsbad/cycle.vcxproj
printf '<VisualStudioProject><Configurations><Configuration Name="D|W"><Tool Name="VCCLCompilerTool" Prepro' >wsbad/cut.vcproj
{ printf '# Begin Project\n# ADD CPP '; head -c 1048576 /dev/zero | tr '\0' 'x'; printf '\n'; } >wsbad/long.dsp
printf 'Project("{X}") = "a", "junk.vcproj", "{1}"\nProject("{X}") = "b", "cut.vcproj", "{2}"\n' >wsbad/all.sln
for path in wsbad/junk.dsp wsbad/junk.vcproj wsbad/cut.vcproj wsbad/long.dsp wsbad/all.sln \
  wsbad/junk.vcxproj wsbad/deep.vcxproj wsbad/cycle.vcxproj; do
  timeout 60 "$SCAN" -w "$path" -m '*' >/dev/null 2>&1
  status=$?
  ((status == 0 || status == 1)) || fail "-w $path: exit status $status"
done

# --- Bad input: never a crash, never a hang.
mkdir -p bad/inc bad/sub
head -c 100000 "$SCAN" >bad/binary.c
printf '#include "ok.h"\n#include "a\0b.h"\n\0\0#include "x.h"\n' >bad/nul.c
printf '#include "ok.h"\n/* never closed\n#include "hidden.h"\n' >bad/comment.c
printf 'char *s = "open\n#include "after.h"\nchar c = '"'"'x\n#include "eof' >bad/literal.c
printf '#include <eof' >bad/angle.c
{ printf 'int x = '; head -c 1048576 /dev/zero | tr '\0' '1'; printf ';\n#include "after_long.h"\n'; } >bad/longline.c
{ printf '#include "'; head -c 1048576 /dev/zero | tr '\0' 'a'; printf '.h"\n#include "next.h"\n'; } >bad/longname.c
printf '#endif\n#if 1\n#include "sub"\n#include "after_dir.h"\n' >bad/conditional.c
printf '#include "ok.h"\n' >bad/inc/ok.h
ln -s "$WORK/nowhere/vanished.c" bad/vanished.c
for mode in "" --no-macros; do
  timeout 60 "$SCAN" -d bad -m '*.*' -I bad/inc -r $mode >bad.xml
  expect_status "bad input $mode" 0 $?
  "$SCAN" --load bad.xml >/dev/null || fail "bad input $mode: output does not load"
done
grep -q 'after_long.h' bad.xml || fail "the include after a 1 MB line was lost"
grep -q 'next.h' bad.xml || fail "the include after a 1 MB name was lost"

# --- Letter case, and what cannot be read: warned about on standard error, results kept.
mkdir -p lc/sub unr/dir.h
printf '#include "SUB/Name.H"\n' >lc/a.c
: >lc/sub/name.h
got=$("$SCAN" -d lc -m '*.c' --unfound)
[[ $got == SUB/Name.H ]] || fail "a directory search keeps exact case: unfound '$got'"
got=$("$SCAN" -d lc -m '*.c' --ignore-case --unfound)
[[ -z $got ]] || fail "--ignore-case: unfound '$got'"
printf '#include "dir.h"\n' >unr/a.c
printf '#include "pipe.h"\n' >unr/b.c
mkfifo unr/pipe.h unr/top.c
timeout 60 "$SCAN" -d unr -m '*.c' --fail-on-unfound >unr.xml 2>unr.err
expect_status "an unreadable top-level file is not found" 3 $?
grep -qx "tallowmere-scan: warning: cannot read $WORK/unr/dir.h: Is a directory" unr.err ||
  fail "no warning for an include naming a folder"
grep -qx "tallowmere-scan: warning: cannot read $WORK/unr/pipe.h: Not a regular file" unr.err ||
  fail "no warning for an include naming a FIFO"
grep -A1 "Name=\"$WORK/unr/top.c\"" unr.xml | grep -q 'Found="0"' ||
  fail "a top-level FIFO is not Found=\"0\""

# --- A chain of headers each including the next; the last names a missing header.
mkdir chain
(
  cd chain || exit
  for ((i = 0; i < CHAIN_DEPTH - 1; i++)); do
    printf '#include "h%d.h"\n' $((i + 1)) >"h$i.h"
  done
  printf '#include "end_of_chain.h"\n' >"h$((CHAIN_DEPTH - 1)).h"
  printf '#include "h0.h"\n' >top.c
)
for mode in "" --no-macros; do
  got=$(timeout 300 "$SCAN" -d chain -m 'top.c' --unfound $mode)
  expect_status "chain of $CHAIN_DEPTH $mode" 0 $?
  [[ $got == end_of_chain.h ]] || fail "chain of $CHAIN_DEPTH $mode: unfound '$got'"
done

if ((failures > 0)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
