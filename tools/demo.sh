#!/usr/bin/env bash
# The demo: a simulated KWX system brought up from disk under the build tree, as the invoking user.
#   tools/demo.sh          set up and start it, then show the boards, the time slots and the load's events
#   tools/demo.sh --stop   stop its services
#   tools/demo.sh --env    the settings to paste into a shell to run the system's programs against it
# It expects a built tree (./run demo builds first); QLPC_BIN chooses another build's bin/, and
# QLPC_DEMO_DIR another folder for the demo (default build/demo; keep it short: socket names),
# QLPC_DEMO_KWX_PORTS the ports the KWX board's logic starts (a mask; 0xFFF3: a partial load).
set -euo pipefail
top=$(cd -P "$(dirname "$0")/.." && pwd -P)
bin=${QLPC_BIN:-$top/build/default/bin}
bin=$(cd -P "$bin" 2>/dev/null && pwd -P || echo "$bin")
lib=$(dirname "$bin")/lib
demo=${QLPC_DEMO_DIR:-$top/build/demo}
sys=$demo/sys
rundir=$demo/run
usr=$demo/usr
inst=$demo/inst
voice=$demo/voice

export QLPC_SYSROOT=$sys QLPC_RUNDIR=$rundir QLPC_USERROOT=$usr QLPCPATH=$inst

# The service definitions (services.conf) and install_service.
. "$top/tools/services.sh"

say() { printf '\n== %s\n' "$*"; }
die() { printf 'demo: %s\n' "$*" >&2; exit 1; }

# Waits until the service reads STATE (its number), at most about 30 s; 1 when it stopped instead,
# or when the service manager cannot answer at all (a damaged registry or status file).
wait_state() {
  local name=$1 want=$2 i state failures=0
  for ((i = 0; i < 300; i++)); do
    if state=$("$inst/bin/qlpcsc" query "$name" 2>/dev/null | awk '/^STATE:/ {print $2}') && [ -n "$state" ]; then
      failures=0
    else
      failures=$((failures + 1))
      [ "$failures" -ge 10 ] && return 1
    fi
    [ "$state" = "$want" ] && return 0
    if [ "$state" = 1 ] && [ "$want" != 1 ] && [ "$i" -gt 5 ]; then return 1; fi
    sleep 0.1
  done
  return 1
}

# The processes of this demo still running: the ids it recorded when it started them, and any
# process of the build's programs whose run root is the demo's (an orphan of an earlier run).
# A recorded id now used by another program is not the demo's and is left alone.
demo_pids() {
  local pid exe found=()
  local candidates=()
  [ -f "$demo/pids" ] && while read -r _ pid; do candidates+=("$pid"); done <"$demo/pids"
  for pid in /proc/[0-9]*; do candidates+=("${pid#/proc/}"); done
  for pid in "${candidates[@]}"; do
    [ "$pid" = "$$" ] && continue
    exe=$(readlink "/proc/$pid/exe" 2>/dev/null) || continue
    case "$exe" in "$bin"/*) ;; *) continue ;; esac
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "QLPC_RUNDIR=$rundir" || continue
    case " ${found[*]:-} " in *" $pid "*) ;; *) found+=("$pid") ;; esac
  done
  echo "${found[*]:-}"
}

any_alive() {
  local pid
  for pid in "$@"; do kill -0 "$pid" 2>/dev/null && return 0; done
  return 1
}

# Ends the given processes: TERM, then KILL what is left after a few seconds.
end_processes() {
  local pids=($1) i
  kill -TERM "${pids[@]}" 2>/dev/null || true
  for ((i = 0; i < 50; i++)); do
    any_alive "${pids[@]}" || return 0
    sleep 0.1
  done
  kill -KILL "${pids[@]}" 2>/dev/null || true
  for ((i = 0; i < 20; i++)); do
    any_alive "${pids[@]}" || return 0
    sleep 0.1
  done
}

record_pid() {
  local pid
  pid=$("$inst/bin/qlpcsc" query "$1" 2>/dev/null | awk '/^PID:/ {print $2}')
  if [ -n "$pid" ]; then echo "$1 $pid" >>"$demo/pids"; fi
}

print_env() {
  cat <<EOF
export QLPC_SYSROOT='$sys'
export QLPC_RUNDIR='$rundir'
export QLPC_USERROOT='$usr'
export QLPCPATH='$inst'
export LD_LIBRARY_PATH='$inst/lib'\${LD_LIBRARY_PATH:+:\$LD_LIBRARY_PATH}
export PATH='$inst/bin':\$PATH
EOF
}

# Stops what the demo started: through the service manager, and by process id whatever that
# leaves running. Fails (leaving everything in place) when a process of the demo survives.
stop_demo() {
  [ -d "$demo" ] || { echo "demo: not set up (no $demo)"; return 0; }
  if [ -x "$inst/bin/qlpcsc" ]; then
    # The manager refuses to stop a service whose dependents run: the telephony server, the voice
    # services and the board-load service go first.
    for service in tapisrv PvxBus PvxBoards qlpcload; do
      "$inst/bin/qlpcsc" stop "$service" >/dev/null 2>&1 || true
      wait_state "$service" 1 || true
    done
    "$inst/bin/qlpcsc" stop qlpc >/dev/null 2>&1 || true
    wait_state qlpc 1 || echo "demo: the service manager did not stop the driver service; ending its processes" >&2
  fi
  local left
  left=$(demo_pids)
  if [ -n "$left" ]; then
    end_processes "$left"
    left=$(demo_pids)
  fi
  if [ -n "$left" ]; then
    echo "demo: cannot stop the demo's processes ($left); $demo is left as it is" >&2
    return 1
  fi
  rm -f "$demo/pids"
  echo "demo: stopped"
}

case "${1:-}" in
  --env) print_env; exit 0 ;;
  --stop) stop_demo; exit $? ;;
  "") ;;
  *) echo "usage: tools/demo.sh [--stop|--env]" >&2; exit 2 ;;
esac

for p in qlpc qlpcsc qlpcsim qlpcimage qlpcreg qlpcload qlpcloadsvc scqlpc pvxbusstart pvxsvc eventvwr qlpcdemo; do
  [ -x "$bin/$p" ] || die "$bin/$p is not built"
done
if [ ${#rundir} -gt 80 ]; then
  die "the run root $rundir is too long for socket names; clone into a shorter path"
fi

# A fresh demo: stop a previous one, then start from empty roots. Nothing is removed from under
# a process of the old one.
if [ -d "$demo" ]; then
  stop_demo >/dev/null || die "the previous demo could not be stopped; nothing was changed (./run demo --stop)"
fi
rm -rf "$demo"
mkdir -p "$sys" "$rundir" "$usr" "$inst/bin" "$inst/log" "$voice/cfg" "$voice/bin"

say "Install root $inst"
# The programs are the build's own (those the install lays out: no test or benchmark program); the
# images and the board-type folders are the installation's.
programs=$(dirname "$bin")/installed-programs.txt
[ -f "$programs" ] || die "$programs is missing: build the tree first (./run build)"
while read -r p; do
  [ -n "$p" ] && ln -s "$bin/$p" "$inst/bin/$p"
done <"$programs"
mkdir -p "$inst/lib"
for l in "$lib"/*.so*; do ln -s "$l" "$inst/lib/$(basename "$l")"; done
# The programs' help pages, as the install lays them out in docs/.
if [ -d "$(dirname "$bin")/docs" ]; then
  mkdir -p "$inst/docs"
  for d in "$(dirname "$bin")"/docs/*; do [ -e "$d" ] && ln -s "$d" "$inst/docs/$(basename "$d")"; done
fi
# The exerciser's help page and sample macro, in Help/ and macros/ as the install lays them out.
for d in Help macros; do
  if [ -d "$(dirname "$bin")/$d" ]; then ln -s "$(dirname "$bin")/$d" "$inst/$d"; fi
done
# The master help of the help add-in, in Doc/HlpFiles.
if [ -d "$(dirname "$bin")/Doc/HlpFiles" ]; then
  mkdir -p "$inst/Doc"
  ln -s "$(dirname "$bin")/Doc/HlpFiles" "$inst/Doc/HlpFiles"
fi
mkdir -p "$demo/images"
"$bin/qlpcimage" all "$demo/images" >/dev/null
mkdir -p "$inst/pbx/ATT/bin"
cp "$demo/images/bootcode.bin" "$demo/images/qlpcbase.bin" "$inst/bin/"
cp "$demo/images/qlnxs.dat" "$demo/images/kwmrnxs.dat" "$inst/pbx/ATT/bin/"
echo "  bin/bootcode.bin bin/qlpcbase.bin pbx/ATT/bin/qlnxs.dat pbx/ATT/bin/kwmrnxs.dat (qlpcimage)"
# QLPC_DEMO_KWX_PORTS: the ports the KWX board's logic image starts, as a mask (0xFFF3 fails ports
# 2 and 3: a partial load); every port when unset.
if [ -n "${QLPC_DEMO_KWX_PORTS:-}" ]; then
  "$bin/qlpcimage" logic "$inst/pbx/ATT/bin/qlnxs.dat" --ports "$QLPC_DEMO_KWX_PORTS" >/dev/null ||
    die "qlpcimage could not write the KWX logic image for ports $QLPC_DEMO_KWX_PORTS"
  echo "  pbx/ATT/bin/qlnxs.dat starts ports $QLPC_DEMO_KWX_PORTS only"
fi

say "Simulated machine: a 16-port KWX board and an 8-port KWMR board"
# Each port's station on the PBX has an extension of its own: 4000-4015 on the KWX board,
# 4016-4023 on the KWMR board (what `qlpcsim ring ext N` takes).
declare -A first_extension=([QL000101]=4000 [QL000202]=4016)
{
  echo "# The demo's boards: slot 0 a KWX board, slot 1 a KWMR board."
  echo "board slot=0 serial=QL000101 kind=kwx"
  echo "board slot=1 serial=QL000202 kind=kwmr"
  echo "[pbx]"
  for port in $(seq 0 15); do echo "station 0.$port $((4000 + port)) Port $port"; done
  for port in $(seq 0 7); do echo "station 1.$port $((4016 + port)) Port $port"; done
} >"$sys/qlpcsim.conf"
grep '^board' "$sys/qlpcsim.conf" | sed 's/^/  /'
echo "  PBX stations: extensions 4000-4015 (slot 0), 4016-4023 (slot 1)"

say "Driver service qlpc"
install_service "$inst/bin/qlpcsc" "$inst/bin" qlpc >/dev/null
"$inst/bin/qlpcsc" start qlpc >/dev/null || die "the driver service did not start (see above)"
wait_state qlpc 4 || die "the driver service did not start (see: $inst/bin/eventvwr --list)"
record_pid qlpc
echo "  running"

say "Configuration: PBX type ATT (Lucent 7434D), SCbus at 4.096 MHz; the first enumeration adds the boards"
"$inst/bin/qlpcdemo" configure "$inst"
env_key='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
"$inst/bin/qlpcreg" set "$env_key" CVCFGPATH sz "$voice/cfg" >/dev/null
"$inst/bin/qlpcreg" set "$env_key" PXNSDKDIR sz "$voice/bin" >/dev/null

say "In-process servers (regsvr)"
. "$top/tools/servers.sh"
register_servers "$inst/bin/regsvr" "$inst/lib" | sed 's/^/  /' || die "an in-process server could not be registered"
setup_help "$inst/bin/qlpcreg" "$inst" --enable || die "the help add-in could not be set up"
echo "  help add-in: CORVANEDIR = $inst, enabled in devstudio (devstudio FILE, the caret on a native-API name, F1)"

say "Board-load service qlpcload"
install_service "$inst/bin/qlpcsc" "$inst/bin" qlpcload >/dev/null
"$inst/bin/qlpcsc" start qlpcload >/dev/null || true
record_pid qlpcload
if wait_state qlpcload 4; then
  echo "  running: every board loaded"
else
  echo "  the load failed; its log: $inst/log" >&2
fi

say "Voice services PvxBoards and PvxBus (sctscfg: $(grep -i scqlpc "$voice/cfg/sctscfg" 2>/dev/null || echo none))"
# PvxBoards brings the voice boards online; PvxBus runs the bus start-up once and stays running.
for service in PvxBoards PvxBus; do
  install_service "$inst/bin/qlpcsc" "$inst/bin" "$service" >/dev/null
  "$inst/bin/qlpcsc" start "$service" >/dev/null || true
  record_pid "$service"
  if wait_state "$service" 4; then
    echo "  $service running"
  else
    echo "  $service did not start; its log: $rundir/services" >&2
  fi
done
# What the bus start-up reported, from PvxBus's entries in the event log.
"$inst/bin/eventvwr" --list --oldest-first --source PvxBus | sed -n 's/^.*\(scqlpc[^ ]*: slots .*\)$/  \1/p' || true

say "The system"
# Each channel line gets its station's extension, from its board's serial and its port.
"$inst/bin/qlpcdemo" show | while IFS= read -r line; do
  if [[ $line =~ ^\ *channel\ [0-9]+:\ board\ [0-9]+\ \(([A-Z0-9]+)\)\ port\ ([0-9]+), ]] \
     && [ -n "${first_extension[${BASH_REMATCH[1]}]:-}" ]; then
    line="$line, extension $((first_extension[${BASH_REMATCH[1]}] + BASH_REMATCH[2]))"
  fi
  printf '  %s\n' "$line"
done || true

say "Telephony server tapisrv with the service provider QLTSP32"
# The demo runs every service as the invoking user: tapisrv is defined as the table gives it but
# without its account (qlpctapi, an installation's).
"$inst/bin/qlpcsc" delete tapisrv >/dev/null 2>&1 || true
"$inst/bin/qlpcsc" create tapisrv "$inst/bin/tapisrv" --depend qlpcload,PvxBus --display "Telephony server" >/dev/null
"$inst/bin/qlpcsc" start tapisrv >/dev/null || true
record_pid tapisrv
if wait_state tapisrv 4; then
  echo "  tapisrv running"
  # The provider goes into the server's list as an administrator adds one (tapicfg add).
  if ! "$inst/bin/tapicfg" providers 2>/dev/null | grep -q ' QLTSP32\.TSP$'; then
    "$inst/bin/tapicfg" add QLTSP32.TSP | sed 's/^/  /' || echo "  QLTSP32 was not added" >&2
  fi
  "$inst/bin/tapicfg" providers | sed 's/^/  provider /' || true
  # Every channel counts as a line device; one whose line could not be made (no line class for
  # its PBX's integration) has an empty name.
  devices=$("$inst/bin/tapicfg" lines 2>/dev/null || true)
  echo "  line devices: $(printf '%s\n' "$devices" | grep -c '^[0-9]'), with a line: $(printf '%s\n' "$devices" | grep -c '^[0-9]* .')"
  printf '%s\n' "$devices" | grep '^[0-9]* .' | sed 's/^/  line device /' || true
else
  echo "  tapisrv did not start; its log: $rundir/services" >&2
fi

say "Event log of the load"
"$inst/bin/eventvwr" --list --oldest-first | sed 's/^/  /' || true

cat <<EOF

The demo system is running (roots under $demo).
To run the system's programs against it:   eval "\$(./run demo --env)"
To stop it:                                ./run demo --stop
EOF
