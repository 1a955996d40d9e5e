#!/usr/bin/env bash
# Runs the main job on the bundled example (examples/): a private snmpd on 127.0.0.1 answers
# the example's requests; the kernel host vantorelix-kernel loads the plug-in Plinvar.dlm from a
# kernel directory prepared under build/, the plug-in binds the example's tags and starts
# Plinvar.srv, which polls the agent; the host prints the tag values as they arrive, writes one
# tag halfway through (a command that goes back through the plug-in to the server), and stops
# the driver. Installs the packages it needs and builds first when needed.
# DEMO_SECONDS (default 10) sets how long it runs; DEMO_COMMAND (default "set AGENT1_LEVEL 42")
# is the line fed to the host's input.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
if [ ! -f build/build.ninja ]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build --target plinvar_server plinvar_plugin vantorelix_kernel plinvar >/dev/null

seconds=${DEMO_SECONDS:-10}
command=${DEMO_COMMAND:-set AGENT1_LEVEL 42}
run=$(pwd)/build/demo
rm -rf "$run"
# snmpd rewrites a snmpd.conf in its persistent directory when it exits: that directory is not
# the one of the configuration, or a second start would find its access rules gone.
mkdir -p "$run/agent/state"
port=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# The kernel directory: the plug-in, its server, its configuration, settings and the tags.
cp build/bin/Plinvar.dlm build/bin/Plinvar.srv examples/tags.db examples/Plinvar.xml "$run/"
sed "s/16161/$port/g" examples/Plinvar.cfg > "$run/Plinvar.cfg"
sed "s/16161/$port/g" examples/snmpd.conf > "$run/agent/snmpd.conf"
printf '[server]\ndelay_on_start=0\n\n[DLM]\nThread_Delay_Time=100\n' > "$run/Plinvar.ini"

SNMP_PERSISTENT_DIR="$run/agent/state" MIBS=: /usr/sbin/snmpd -f -C -I -smux \
    -c "$run/agent/snmpd.conf" -p "$run/agent/snmpd.pid" -Lf "$run/agent/snmpd.log" &
agent=$!
trap 'kill $agent 2>/dev/null || true; wait $agent 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    grep -q "NET-SNMP version" "$run/agent/snmpd.log" 2>/dev/null && break
    sleep 0.1
done
echo "demo: snmpd (pid $agent) answers on 127.0.0.1:$port"

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export VANTORELIX_INSTANCE=${VANTORELIX_INSTANCE:-demo}
half=$(( seconds / 2 > 0 ? seconds / 2 : 1 ))
echo "demo: vantorelix-kernel runs $seconds s on $run; after $half s its input gets: $command"
{
    sleep "$half"
    echo "demo: >> $command" >&2
    echo "$command"
} | ./build/bin/vantorelix-kernel --dir "$run" --seconds "$seconds"
