#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks that the desktop entry claims the results
# file type only, and that the installed type tells a results file from any other XML file.
# Usage: ui/mime_type_check.sh BUILD_DIR   (exit 77: the shared-mime-info tools are missing)
set -euo pipefail
build=$1
for tool in update-mime-database gio; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool not found (install shared-mime-info and libglib2.0-bin)"
    exit 77
  fi
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
share=$scratch/prefix/share
type=application/x-tallowmere-results

grep -qx "MimeType=$type;" "$share/applications/tallowmere.desktop" ||
  { echo "the desktop entry does not claim $type:"; grep MimeType "$share/applications/tallowmere.desktop"; exit 1; }
[[ -f $share/mime/packages/tallowmere.xml ]] || { echo "no mime package installed"; exit 1; }

mkdir -p "$scratch/data/mime/packages"
cp "$share/mime/packages/tallowmere.xml" "$scratch/data/mime/packages/"
update-mime-database "$scratch/data/mime" 2>/dev/null
files=$scratch/files
mkdir -p "$files"
printf '<?xml version="1.0"?>\n<parseResults>\n   <File\n      Name="a.c"\n      Found="1"\n      Multiple="0"\n      Lines="1"\n      IncludedFiles="0">\n   </File>\n</parseResults>\n' >"$files/results.xml"
printf '<?xml version="1.0"?>\n<!-- saved by hand -->\n<parseResults/>\n' >"$files/compact.xml"
printf '<?xml version="1.0"?>\n<project name="p"/>\n' >"$files/other.xml"
printf '<?xml version="1.0"?>\n<File Name="parseResults"/>\n' >"$files/mentions.xml"
status=0
check() {
  local got
  got=$(XDG_DATA_HOME=$scratch/data XDG_DATA_DIRS=/usr/share gio info -a standard::content-type "$files/$1" |
        sed -n 's/.*standard::content-type: //p')
  if [[ $got != "$2" ]]; then
    echo "$1: $got, expected $2"
    status=1
  fi
}
check results.xml "$type"
check compact.xml "$type"
check other.xml application/xml
check mentions.xml application/xml
exit $status
