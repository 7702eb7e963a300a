#!/usr/bin/env bash
# Fails when an ELF file of DIR (programs, test programs, modules) needs a
# widget, graphics, chart, OpenGL or X11 library, or when one of the NAMEs,
# the files the build must have made, is missing from DIR.
#
#   links_no_gui.sh DIR NAME...
set -uo pipefail
dir=$1
shift
forbidden='lib(Qt6(Gui|Widgets|Charts|OpenGL|OpenGLWidgets|PrintSupport)|GL|GLX|OpenGL|EGL|X11|xcb|vulkan)[.-]'

status=0
for name in "$@"; do
  [ -f "$dir/$name" ] || { echo "missing: $dir/$name"; status=1; }
done
checked=0
for file in "$dir"/*; do
  [ -f "$file" ] || continue
  readelf -h "$file" > /dev/null 2>&1 || continue
  needed=$(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  checked=$((checked + 1))
  if bad=$(grep -E "^$forbidden" <<< "$needed"); then
    echo "$(basename "$file") needs: $(tr '\n' ' ' <<< "$bad")"
    status=1
  fi
done
echo "$checked ELF files checked in $dir"
exit $status
