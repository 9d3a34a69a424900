#!/usr/bin/env bash
# The README's demo as a new user runs it: scripts/run builds and starts the collector on a fresh
# demo folder, the simulated telephone system sends records, a record lands in this month's file
# (read with scripts/dbshell), and the monitor feed on 4728 and the raw copy on 5000 carry it.
#
#   readme_demo.sh <source dir> <build dir>
#
# Exit 77 (skipped) when the build tree is not the one scripts/run builds (<source>/build, Ninja,
# RelWithDebInfo): scripts/run would configure and build a second tree from scratch.
set -euo pipefail
# Each background job in a process group of its own: cleanup ends a job with all it started, and
# the collector gets Ctrl-C's SIGINT (a shell without job control makes its jobs ignore it).
set -m
src="$1"
bin="$2"
cd "$src"

fail() {
    echo "readme_demo: $*" >&2
    for log in "$work"/*.log; do
        echo "--- $log" >&2
        tail -n 20 "$log" >&2
    done
    exit 1
}

if [ ! "$bin" -ef build ] || ! grep -qx 'CMAKE_BUILD_TYPE:STRING=RelWithDebInfo' build/CMakeCache.txt ||
    ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' build/CMakeCache.txt; then
    echo "readme_demo: $bin is not the RelWithDebInfo Ninja tree scripts/run builds; skipped"
    exit 77
fi

# The commands below are the README's; it must still say them.
for command in 'scripts/run' 'build/tests/pbx_sim --port 7000 --acd-port 7001' \
    'socat - TCP:127.0.0.1:4728' 'socat - TCP:127.0.0.1:5000' 'scripts/dbshell demo/$(date +%m%Y)tk.mdb'; do
    grep -qF -- "$command" README.md || {
        echo "readme_demo: README.md no longer says: $command" >&2
        exit 1
    }
done

work="$(mktemp -d)"
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill -- "-$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    if [ ! -e build/tests/pbx_sim ] && [ -e "$work/pbx_sim.aside" ]; then
        mv "$work/pbx_sim.aside" build/tests/pbx_sim
    fi
    rm -rf "$work"
}
trap cleanup EXIT
demo="$work/demo"

# A fresh clone has no simulator until scripts/run builds it: the built one is set aside (it is
# linked again in a second; cleanup puts it back should scripts/run fail to).
mv build/tests/pbx_sim "$work/pbx_sim.aside"

# scripts/run execs the collector, so its process id is the collector's.
RUFWERK_DEMO_DIR="$demo" scripts/run >"$work/run.log" 2>&1 &
pids+=($!)
for _ in $(seq 600); do
    grep -q '^rufwerk_svc: program folder' "$work/run.log" && break
    kill -0 "${pids[0]}" 2>/dev/null || fail "scripts/run ended"
    sleep 0.1
done
grep -q '^rufwerk_svc: program folder' "$work/run.log" || fail "scripts/run did not start the collector"
[ -x build/tests/pbx_sim ] || fail "scripts/run did not build the simulated telephone system"

build/tests/pbx_sim --port 7000 --acd-port 7001 >"$work/pbx_sim.log" 2>&1 &
pids+=($!)

# The feed and raw listeners open 10 s after the collector starts; socat gives up on a refused
# connection, so it is started again until it stays.
watch_port() {
    local port="$1" out="$2"
    while true; do
        sleep 60 | socat - "TCP:127.0.0.1:$port" >>"$out" 2>/dev/null || true
        sleep 0.5
    done
}
watch_port 4728 "$work/feed.txt" &
pids+=($!)
watch_port 5000 "$work/raw.txt" &
pids+=($!)

month_file="$demo/$(date +%m%Y)tk.mdb"
stored=0
for _ in $(seq 90); do
    if [ -f "$month_file" ]; then
        stored="$(scripts/dbshell "$month_file" 'SELECT count(*) FROM tk;' 2>>"$work/dbshell.log" || echo 0)"
    fi
    if [ "$stored" -ge 1 ] && grep -q '^SMDR_1' "$work/feed.txt" 2>/dev/null &&
        grep -q 'IV' "$work/raw.txt" 2>/dev/null; then
        break
    fi
    sleep 0.5
done
[ "$stored" -ge 1 ] || fail "no record in $month_file"
grep -q '^SMDR_1' "$work/feed.txt" || fail "no record on the monitor feed (4728)"
grep -q 'IV' "$work/raw.txt" || fail "no raw data on port 5000"

# The stored record is one the simulator sent, read back through the shell with the file's key.
row="$(scripts/dbshell "$month_file" '.separator |' 'SELECT daten1, daten2 FROM tk LIMIT 1;')"
[ -n "$row" ] || fail "the month file's row reads empty"
# A wrong key gives the engine's own error.
wrong="$(RUFWERK_MONTHFILE_DB_PASSWORD=wrong scripts/dbshell "$month_file" 'SELECT count(*) FROM tk;' 2>&1 || true)"
grep -qF 'file is not a database' <<<"$wrong" || fail "wrong key answered: $wrong"

# A graceful stop, as Ctrl-C gives it.
kill -INT "${pids[0]}"
for _ in $(seq 100); do
    kill -0 "${pids[0]}" 2>/dev/null || break
    sleep 0.1
done
kill -0 "${pids[0]}" 2>/dev/null && fail "the collector did not stop on Ctrl-C"
echo "readme_demo: $stored record(s) stored, feed and raw copy seen"
