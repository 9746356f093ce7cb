#!/usr/bin/env bash
# Runs ../shared/tools/fresh-machine-check (a brand-new Debian 12 root with the committed
# project; ./scripts/test.sh or the command given after --) inside a private mount namespace
# that has its own small /dev and /sys.
#
# Why: the tool binds the machine's /dev and /sys into the fresh root and removes the root
# with rm -rf when it ends. Whenever a process left inside keeps /dev busy, the unmount
# fails and the removal runs on through the bind into the machine's own device nodes.
# Here the root only ever sees a throw-away /dev (null, zero, random, tty, a private pty
# instance) and a read-only /sys without the cgroup tree, so nothing of the machine can be
# removed; the real serial ports are not visible in the fresh root either.
#
#   ./scripts/fresh-check.sh                    # the README's test command, fresh
#   ./scripts/fresh-check.sh -- CMD ARGS...     # another command in the clone
#   FRESH_SHARE=FILE ./scripts/fresh-check.sh -- CMD /dev/shm/NAME
#                                               # FILE is handed in as /dev/shm/NAME
#                                               # (a package built here, for example)
set -euo pipefail
cd "$(dirname "$0")/.."
tool=${FRESH_MACHINE_CHECK:-$(cd .. && pwd)/shared/tools/fresh-machine-check}
[ -x "$tool" ] || { echo "fresh-check: no tool at $tool" >&2; exit 2; }
[ "$(id -u)" = 0 ] || { echo "fresh-check: needs root" >&2; exit 2; }

exec unshare --mount --propagation private bash -euo pipefail -c '
  tool=$1; shift
  mount -t tmpfs -o mode=755,size=64m fresh-dev /dev
  for n in "null 1 3" "zero 1 5" "full 1 7" "random 1 8" "urandom 1 9" "tty 5 0"; do
    read -r name major minor <<<"$n"
    mknod -m 666 "/dev/$name" c "$major" "$minor"
  done
  mkdir /dev/pts /dev/shm /dev/net
  mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts /dev/pts
  ln -s pts/ptmx /dev/ptmx
  mount -t tmpfs -o mode=1777 shm /dev/shm
  if [ -n "${FRESH_SHARE:-}" ]; then cp "$FRESH_SHARE" /dev/shm/; fi
  ln -s /proc/self/fd /dev/fd
  ln -s /proc/self/fd/0 /dev/stdin; ln -s /proc/self/fd/1 /dev/stdout; ln -s /proc/self/fd/2 /dev/stderr
  [ -e /sys/dev/char/10:200 ] && mknod -m 666 /dev/net/tun c 10 200
  # /sys: a read-only view without the mounts below it (the cgroup tree).
  mount --bind /sys /sys
  mount -o remount,bind,ro /sys
  exec "$tool" "$@"
' fresh-check "$tool" "$@"
