#!/usr/bin/env bash
# scripts/lib/own-network, which scripts/test runs the tests under: the command listens on a port
# this network already has taken and reaches its own listener there, gets its arguments and gives
# back its exit status; a user other than root stays that user, without any capability; and where
# no namespace can be made the command still runs, after one line saying so.
#
#   own_network.sh <source dir>
#
# Exit 77 (skipped) when this machine gives root no network namespace (a container without the
# right): only the fallback is checked then.
set -euo pipefail
port=4728

work="$(mktemp -d)"
holder=""
cleanup() {
    [ -z "$holder" ] || kill "$holder" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "own_network: $*" >&2
    exit 1
}
# A copy every user may run (the checkout may be closed to other users).
chmod 755 "$work"
install -m 755 "$1/scripts/lib/own-network" "$work/own-network"
cd /

# Without namespaces (unshare refused, as in a container): one line, then the command as it is.
mkdir "$work/refusing"
printf '#!/bin/sh\necho "unshare: unshare failed: Operation not permitted" >&2\nexit 1\n' >"$work/refusing/unshare"
chmod 755 "$work/refusing/unshare"
status=0
out="$(PATH="$work/refusing:$PATH" "$work/own-network" sh -c 'echo ran; exit 3' 2>"$work/err")" || status=$?
[ "$out" = ran ] && [ "$status" -eq 3 ] || fail "without namespaces: printed '$out', status $status"
[ "$(wc -l <"$work/err")" -eq 1 ] && grep -q 'no network namespace' "$work/err" ||
    fail "without namespaces, stderr was: $(cat "$work/err")"

if [ "$(id -u)" -ne 0 ] || ! unshare --net true 2>/dev/null; then
    echo "own_network: no network namespace for root here; only the fallback checked"
    exit 77
fi

# The port is taken in this network: by the collector of a bare ctest run, or else by this holder.
if ! socat -u /dev/null "TCP:127.0.0.1:$port" 2>/dev/null; then
    socat "TCP-LISTEN:$port,reuseaddr,fork" SYSTEM:'echo outside' &
    holder=$!
    for _ in $(seq 100); do
        socat -u /dev/null "TCP:127.0.0.1:$port" 2>/dev/null && break
        sleep 0.1
    done
fi

# Listens on the port and reads back what its own listener says; prints who it is and its
# effective capabilities first.
cat >"$work/inside.sh" <<'EOF'
id -u
id -g
sed -n 's/^CapEff:\t//p' /proc/self/status
socat "TCP-LISTEN:$1,reuseaddr,fork" SYSTEM:'echo inside' 2>/dev/null &
listener=$!
for _ in $(seq 100); do
    answer="$(socat -u "TCP:127.0.0.1:$1" - 2>/dev/null)" && break
    sleep 0.1
done
kill "$listener"
echo "${answer:-nothing}"
shift
printf '[%s]' "$@"
echo
exit 7
EOF
chmod 644 "$work/inside.sh"

# As root: still root, with every capability it had, and the arguments as given.
status=0
out="$("$work/own-network" bash "$work/inside.sh" "$port" 'a b' '' 'c"d' 2>"$work/err")" || status=$?
expected="$(printf '0\n0\n%s\ninside\n[a b][][c"d]' "$(sed -n 's/^CapEff:\t//p' /proc/self/status)")"
[ "$out" = "$expected" ] && [ "$status" -eq 7 ] && [ ! -s "$work/err" ] ||
    fail "as root: status $status, printed
$out
expected
$expected
stderr: $(cat "$work/err")"

# As another user: that user and group inside, no capability, and the port is the namespace's.
status=0
out="$(setpriv --reuid=4242 --regid=4242 --clear-groups \
    "$work/own-network" bash "$work/inside.sh" "$port" x 2>"$work/err")" || status=$?
if grep -q 'no network namespace' "$work/err"; then
    echo "own_network: no user namespaces for other users here; that case not run"
else
    expected="$(printf '4242\n4242\n0000000000000000\ninside\n[x]')"
    [ "$out" = "$expected" ] && [ "$status" -eq 7 ] && [ ! -s "$work/err" ] ||
        fail "as another user: status $status, printed
$out
expected
$expected
stderr: $(cat "$work/err")"
fi
echo "own_network: the port taken here was free inside, as root and as another user"
