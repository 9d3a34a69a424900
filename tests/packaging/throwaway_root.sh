#!/bin/bash
# Runs a script as root in a throwaway copy of this machine, for the tests that must install the
# package the way an administrator does (dpkg without --root): mount and pid namespaces of its own,
# / as an overlay whose writes land in a tmpfs that goes with the namespace, its own /proc (it sees
# and can signal only its own processes), an empty /run (no service manager to reach) and /tmp, and
# the machine's /dev. The folder SHARED is bound at /shared inside; the script is run from there.
# The exit status is the script's.
#
#   throwaway_root.sh SHARED SCRIPT [ARGUMENTS...]     (SCRIPT relative to SHARED)
set -euo pipefail
shared=$(readlink -f -- "$1")
shift
top=$(mktemp -d -t rufwerk-throwaway.XXXXXX)
trap 'rmdir -- "$top"' EXIT
status=0
unshare --mount --pid --fork --kill-child -- bash -s "$top" "$shared" "$@" <<'INSIDE' || status=$?
set -euo pipefail
top=$1
shared=$2
script=$3
shift 3
mount --make-rprivate /
mount -t tmpfs throwaway "$top"
mkdir "$top/upper" "$top/work" "$top/root"
mount -t overlay throwaway -o "lowerdir=/,upperdir=$top/upper,workdir=$top/work" "$top/root"
mount -t proc proc "$top/root/proc"
mount --rbind /dev "$top/root/dev"
mount -t tmpfs run "$top/root/run"
mount -t tmpfs tmp "$top/root/tmp"
mkdir -p "$top/root/shared"
mount --bind "$shared" "$top/root/shared"
exec chroot "$top/root" /bin/bash "/shared/$script" "$@"
INSIDE
exit $status
