# The in-process server libraries that `./run setup` and the demo register in the machine's class
# store with regsvr; a later server is a name added to the list.
# shellcheck shell=bash
inproc_servers=(libTastel.so)

# register_servers REGSVR LIBDIR: registers each listed library found in LIBDIR (QLPC_SYSROOT
# names the system root); 1 when a registration fails.
register_servers() {
  local regsvr=$1 dir=$2 name
  for name in "${inproc_servers[@]}"; do
    if [ -f "$dir/$name" ]; then "$regsvr" "$dir/$name" || return 1; fi
  done
}
