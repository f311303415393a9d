#!/usr/bin/env bash
# The demo: a simulated KWX system brought up from disk under the build tree, as the invoking user.
#   tools/demo.sh          set up and start it, then show the boards, the time slots and the load's events
#   tools/demo.sh --stop   stop its services
#   tools/demo.sh --env    the settings to paste into a shell to run the system's programs against it
# It expects a built tree (./run demo builds first); QLPC_BIN chooses another build's bin/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin=${QLPC_BIN:-$top/build/default/bin}
lib=$(dirname "$bin")/lib
demo=$top/build/demo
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

# Waits until the service reads STATE (its number), at most about 30 s; 1 when it stopped instead.
wait_state() {
  local name=$1 want=$2 i state
  for ((i = 0; i < 300; i++)); do
    state=$("$inst/bin/qlpcsc" query "$name" 2>/dev/null | awk '/^STATE:/ {print $2}')
    [ "$state" = "$want" ] && return 0
    if [ "$state" = 1 ] && [ "$want" != 1 ] && [ "$i" -gt 5 ]; then return 1; fi
    sleep 0.1
  done
  return 1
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

stop_demo() {
  [ -x "$inst/bin/qlpcsc" ] || { echo "demo: not set up (no $inst)"; return 0; }
  # The manager refuses to stop a service whose dependents run: the board-load service goes first.
  "$inst/bin/qlpcsc" stop qlpcload >/dev/null 2>&1 || true
  wait_state qlpcload 1 || true
  "$inst/bin/qlpcsc" stop qlpc >/dev/null 2>&1 || true
  if wait_state qlpc 1; then echo "demo: stopped"; else echo "demo: the driver service did not stop" >&2; return 1; fi
}

case "${1:-}" in
  --env) print_env; exit 0 ;;
  --stop) stop_demo; exit $? ;;
  "") ;;
  *) echo "usage: tools/demo.sh [--stop|--env]" >&2; exit 2 ;;
esac

for p in qlpc qlpcsc qlpcsim qlpcimage qlpcreg qlpcload qlpcloadsvc scqlpc pvxbusstart eventvwr qlpcdemo; do
  [ -x "$bin/$p" ] || die "$bin/$p is not built"
done
if [ ${#rundir} -gt 80 ]; then
  die "the run root $rundir is too long for socket names; clone into a shorter path"
fi

# A fresh demo: stop a previous one, then start from empty roots.
if [ -x "$inst/bin/qlpcsc" ]; then stop_demo >/dev/null 2>&1 || true; fi
rm -rf "$demo"
mkdir -p "$sys" "$rundir" "$usr" "$inst/bin" "$inst/log" "$voice/cfg" "$voice/bin"

say "Install root $inst"
# The programs are the build's own; the images and the board-type folders are the installation's.
for p in "$bin"/*; do ln -s "$p" "$inst/bin/$(basename "$p")"; done
ln -s "$lib" "$inst/lib"
mkdir -p "$demo/images"
"$bin/qlpcimage" all "$demo/images" >/dev/null
mkdir -p "$inst/pbx/ATT/bin"
cp "$demo/images/bootcode.bin" "$demo/images/qlpcbase.bin" "$inst/bin/"
cp "$demo/images/qlnxs.dat" "$demo/images/kwmrnxs.dat" "$inst/pbx/ATT/bin/"
echo "  bin/bootcode.bin bin/qlpcbase.bin pbx/ATT/bin/qlnxs.dat pbx/ATT/bin/kwmrnxs.dat (qlpcimage)"

say "Simulated machine: a 16-port KWX board and an 8-port KWMR board"
cat >"$sys/qlpcsim.conf" <<'EOF'
# The demo's boards: slot 0 a KWX board, slot 1 a KWMR board.
board slot=0 serial=QL000101 kind=kwx
board slot=1 serial=QL000202 kind=kwmr
EOF
sed 's/^/  /' "$sys/qlpcsim.conf"

say "Driver service qlpc"
install_service "$inst/bin/qlpcsc" "$inst/bin" qlpc >/dev/null
"$inst/bin/qlpcsc" start qlpc >/dev/null
wait_state qlpc 4 || die "the driver service did not start (see: $inst/bin/eventvwr --list)"
echo "  running"

say "Configuration: PBX type ATT (Lucent 7434D), SCbus at 4.096 MHz; the first enumeration adds the boards"
"$inst/bin/qlpcdemo" configure "$inst"
env_key='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
"$inst/bin/qlpcreg" set "$env_key" CVCFGPATH sz "$voice/cfg" >/dev/null
"$inst/bin/qlpcreg" set "$env_key" PXNSDKDIR sz "$voice/bin" >/dev/null

say "Board-load service qlpcload"
install_service "$inst/bin/qlpcsc" "$inst/bin" qlpcload >/dev/null
"$inst/bin/qlpcsc" start qlpcload >/dev/null
if wait_state qlpcload 4; then
  echo "  running: every board loaded"
else
  echo "  the load failed; its log: $inst/log" >&2
fi

say "Voice-bus start-up (sctscfg: $(grep -i scqlpc "$voice/cfg/sctscfg" 2>/dev/null || echo none))"
"$inst/bin/pvxbusstart" | sed 's/^/  /' || echo "  the bus start-up reported a failure" >&2

say "The system"
"$inst/bin/qlpcdemo" show | sed 's/^/  /' || true

say "Event log of the load"
"$inst/bin/eventvwr" --list --oldest-first | sed 's/^/  /' || true

cat <<EOF

The demo system is running (roots under $demo).
To run the system's programs against it:   eval "\$(./run demo --env)"
To stop it:                                ./run demo --stop
EOF
