# The in-process server libraries that `./run setup` and the demo register in the machine's class
# store with regsvr; a later server is a name added to the list.
# shellcheck shell=bash
inproc_servers=(libTastel.so libCorvaneHelp.so)

# register_servers REGSVR LIBDIR: registers each listed library found in LIBDIR (QLPC_SYSROOT
# names the system root); 1 when a registration fails.
register_servers() {
  local regsvr=$1 dir=$2 name
  for name in "${inproc_servers[@]}"; do
    if [ -f "$dir/$name" ]; then "$regsvr" "$dir/$name" || return 1; fi
  done
}

# setup_help QLPCREG FOLDER [--enable]: the help add-in's machine value "CORVANEDIR" = FOLDER (its
# master help is FOLDER/Doc/HlpFiles); --enable lists the add-in as enabled in the invoking
# user's editor host (QLPC_USERROOT names the user root).
setup_help() {
  local qlpcreg=$1 folder=$2
  "$qlpcreg" set 'HKLM\SOFTWARE\Corvane\Configuration' CORVANEDIR sz "$folder" >/dev/null || return 1
  if [ "${3:-}" = --enable ]; then
    "$qlpcreg" set 'HKCU\Software\Devstudio\AddIns\CorvaneHelp.DSAddIn.1' Enabled dword 1 >/dev/null || return 1
    "$qlpcreg" set 'HKCU\Software\Devstudio\AddIns\CorvaneHelp.DSAddIn.1' Connected dword 0 >/dev/null || return 1
  fi
}
