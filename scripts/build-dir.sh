# Sourced by the other scripts: sets qel_build, the folder everything built goes to (the C++ build and the front
# end's output). $QEL_BUILD_DIR when set; else build/ in the tree, unless another user made it (root, say, on
# the first run) and this one cannot write it: then a folder of this user's own, so any user can build.
qel_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ -n "${QEL_BUILD_DIR:-}" ]; then
  qel_build="$QEL_BUILD_DIR"
elif { [ -d "$qel_root/build" ] && [ -w "$qel_root/build" ]; } || { [ ! -e "$qel_root/build" ] && [ -w "$qel_root" ]; }; then
  qel_build="$qel_root/build"
else
  qel_build="${XDG_CACHE_HOME:-$HOME/.cache}/qel-build"
  echo "$qel_root/build is not writable by $(id -un): building in $qel_build" >&2
fi
