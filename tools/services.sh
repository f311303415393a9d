# The one reader of services.conf for the shell: sourced by ./run and tools/demo.sh.
#   services_rows                     prints "name|program|arguments|dependencies|account|display" per service, trimmed
#   install_service QLPCSC BIN NAME [PROGRAM]
#                                     (re)creates one service with QLPCSC, its program taken from BIN
#                                     (PROGRAM replaces the table's, e.g. qlpc_wdm for qlpc)
#   services_without_account=1 install_service ...
#                                     the same without the table's account (runs as whoever starts it)
services_table=${services_table:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/services.conf}

services_trim() {
  local text=$1
  text=${text#"${text%%[![:space:]]*}"}
  printf '%s' "${text%"${text##*[![:space:]]}"}"
}

services_rows() {
  local line name program arguments depends account display
  while IFS= read -r line || [ -n "$line" ]; do
    case "$(services_trim "$line")" in "" | "#"*) continue ;; esac
    IFS='|' read -r name program arguments depends account display <<<"$line"
    printf '%s|%s|%s|%s|%s|%s\n' "$(services_trim "$name")" "$(services_trim "$program")" \
      "$(services_trim "$arguments")" "$(services_trim "$depends")" "$(services_trim "$account")" \
      "$(services_trim "$display")"
  done <"$services_table"
}

install_service() {
  local qlpcsc=$1 bin=$2 want=$3 override=${4:-} row name program arguments depends account display
  while IFS= read -r row; do
    IFS='|' read -r name program arguments depends account display <<<"$row"
    [ "$name" = "$want" ] || continue
    [ -n "$override" ] && program=$override
    local image="$bin/$program" options=()
    [ -n "$arguments" ] && image="$image $arguments"
    [ -n "$depends" ] && options+=(--depend "$depends")
    [ -n "$account" ] && [ -z "${services_without_account:-}" ] && options+=(--account "$account")
    [ -n "$display" ] && options+=(--display "$display")
    "$qlpcsc" delete "$name" >/dev/null 2>&1 || true
    "$qlpcsc" create "$name" "$image" "${options[@]}"
    return
  done < <(services_rows)
  echo "services: no service '$want' in $services_table" >&2
  return 1
}
