#!/usr/bin/env bash
# Runs a command as on a server without the window libraries: in a mount
# namespace of its own where the development files of Qt's Gui, Widgets,
# OpenGL, PrintSupport and Charts, of OpenGL, EGL, Vulkan, X11 and xcb, and
# the run-time libraries of Qt's Gui, Widgets, OpenGL and Charts are hidden
# (empty directories and empty files in their place). scripts/test.sh builds
# and tests the build without the window programs (-DKESTREL_GUI=OFF) so.
# Needs root; the machine's files are not changed.
#
#   without-gui.sh COMMAND [ARG...]
#
# Where no mount namespace can be made (a container without the privilege),
# it says so and runs the command with the files in view: the build's own
# checks (the configure refuses those libraries, kestrel_links_no_gui reads
# what every binary links) still hold.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: without-gui.sh COMMAND [ARG...]" >&2; exit 2; }

packages=(
  qt6-charts-dev libqt6opengl6-dev libgl-dev libglx-dev libopengl-dev libegl-dev libgles-dev libvulkan-dev
  libx11-dev libxcb1-dev libqt6gui6 libqt6widgets6 libqt6opengl6 libqt6openglwidgets6 libqt6charts6
  libqt6printsupport6
)
# qt6-base-dev carries the files of every module of Qt's base: those of the window modules.
window_modules='(/|lib)Qt6?(Gui|Widgets|OpenGL|OpenGLWidgets|PrintSupport|XcbQpa|EglFSDeviceIntegration|EglFsKms[A-Za-z]*)([^A-Za-z]|$)|/qt_lib_(gui|widgets|opengl|openglwidgets|printsupport)(_private)?\.pri$'

plan=$(mktemp)
trap 'rm -f "$plan"' EXIT
{
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" && dpkg -L "$p"
  done
  dpkg -L qt6-base-dev 2>/dev/null | grep -E "$window_modules" || true
} | python3 -c '
import os, sys
# The files to hide, then every directory all of whose entries are hidden:
# the topmost of those get an empty directory, the other files an empty file.
hidden = {p for p in (l.strip() for l in sys.stdin) if p and (os.path.isfile(p) or os.path.islink(p)) and not os.path.isdir(p)}
def wholly(d, memo={}):
    if d not in memo:
        try:
            entries = [os.path.join(d, e) for e in os.listdir(d)]
        except OSError:
            entries = [None]
        memo[d] = bool(entries) and all(e is not None and (e in hidden or (os.path.isdir(e) and not os.path.islink(e) and wholly(e))) for e in entries)
    return memo[d]
dirs = set()
for p in hidden:
    d = os.path.dirname(p)
    top = None
    while d not in ("/", "/usr", "/usr/include", "/usr/lib", "/usr/lib/x86_64-linux-gnu", "/usr/share") and wholly(d):
        top = d
        d = os.path.dirname(d)
    if top:
        dirs.add(top)
for d in sorted(dirs):
    print("dir", d)
for p in sorted(hidden):
    if not any(p.startswith(d + "/") for d in dirs):
        print("file", os.path.realpath(p))
' | sort -u > "$plan"

if ! unshare --mount --propagation private true 2> /dev/null; then
  echo "without-gui.sh: no mount namespace here; running with the window libraries in view" >&2
  exec "$@"
fi

exec unshare --mount --propagation private bash -c '
set -euo pipefail
plan=$1
shift
dirs=0
files=0
while read -r kind path; do
  if [ "$kind" = dir ]; then
    mount -t tmpfs -o ro,mode=0755 kestrel-no-gui "$path"
    dirs=$((dirs + 1))
  elif [ -e "$path" ]; then
    mount --bind /dev/null "$path"
    files=$((files + 1))
  fi
done < "$plan"
qt=/usr/include/x86_64-linux-gnu/qt6
if [ -e "$qt/QtWidgets/QWidget" ] || [ -e /usr/lib/x86_64-linux-gnu/cmake/Qt6Gui/Qt6GuiConfig.cmake ] ||
   [ -s /usr/lib/x86_64-linux-gnu/libQt6Widgets.so.6 ]; then
  echo "without-gui.sh: the window libraries are still in view" >&2
  exit 1
fi
echo "without-gui.sh: $dirs directories and $files files of the window libraries hidden" >&2
exec "$@"
' without-gui "$plan" "$@"
