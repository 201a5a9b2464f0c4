# Cases run by a firmware's own UEFI Shell from a startup.nsh, and the check
# of what its console showed. Sourced by the scripts that boot a shell; they
# declare cases, then call run_shell_cases and check_shell_cases.
#
# add_case <name> <command line> <%lasterror%>, the expected console lines on
# stdin: each line exact, or a regular expression after a leading "~". The
# status "never" marks a command that must not come back to the shell (a
# legacy boot): it is the last case of its boot, and the script ends there.

declare -a names
declare -A command lines status
# Starts a new list of cases, for the next boot.
clear_cases() {
  names=()
  command=()
  lines=()
  status=()
}
clear_cases
add_case() {
  names+=("$1")
  command[$1]=$2
  status[$1]=$3
  lines[$1]=$(cat)
}

# Writes the cases as a startup.nsh, boots the shell and leaves the console's
# text, without carriage returns and escape sequences, in <work>/console.txt.
# usage: run_shell_cases <efi dir> <work dir> [shell-boot.sh options...]
run_shell_cases() {
  local efi_dir=$1 work=$2 name
  shift 2
  {
    echo '@echo -off'
    echo 'fs0:'
    for name in "${names[@]}"; do
      echo "echo \"MGT case $name\""
      echo "${command[$name]}"
      echo 'echo "MGT status %lasterror%"'
    done
    echo 'echo "MGT done"'
    echo 'reset -s'
  } >"$work/startup.nsh"
  "$(dirname "${BASH_SOURCE[0]}")/shell-boot.sh" "$efi_dir" "$work" "$work/startup.nsh" "$@"
  tr -d '\r' <"$work/console.log" | sed -E 's/\x1b\[[0-9;=?]*[A-Za-z]//g' >"$work/console.txt"
}

failures=0
checks=0
complain() {
  echo "$check_label: $*" >&2
  failures=$((failures + 1))
}

# Compares <work>/console.txt with the cases, case by case; counts checks and
# failures and, on a failure, shows the console from the first case on.
# usage: check_shell_cases <label> <work dir>
check_shell_cases() {
  check_label=$1
  local work=$2 line current="" done_seen=0 name i have_status last failures_before=$failures
  local -A got=() got_status=()
  local seen=() want=() have=()
  while IFS= read -r line; do
    case $line in
      "MGT case "*)
        current=${line#MGT case }
        seen+=("$current")
        got[$current]=""
        ;;
      "MGT status "*)
        [ -n "$current" ] && got_status[$current]=${line#MGT status }
        current=""
        ;;
      "MGT done") done_seen=1 ;;
      *) [ -n "$current" ] && got[$current]+="$line"$'\n' ;;
    esac
  done <"$work/console.txt"

  [ "${seen[*]-}" = "${names[*]}" ] || complain "cases run: '${seen[*]-}', expected '${names[*]}'"
  last=${names[-1]}
  if [ "${status[$last]}" = never ]; then
    [ "$done_seen" = 0 ] || complain "the shell came back after '$last' and reached the script's end"
  else
    [ "$done_seen" = 1 ] || complain "the script did not reach its end"
  fi
  for name in "${names[@]}"; do
    checks=$((checks + 1))
    have_status=${got_status[$name]-never}
    [ "$have_status" = "${status[$name]}" ] ||
      complain "$name: %lasterror% is $have_status, expected ${status[$name]}"
    mapfile -t want <<<"${lines[$name]}"
    [ -z "${lines[$name]}" ] && want=()
    mapfile -t have < <(printf '%s' "${got[$name]-}")
    if [ "${#have[@]}" -ne "${#want[@]}" ]; then
      complain "$name: ${#have[@]} console lines, expected ${#want[@]}${have[*]:+:
$(printf '    | %s\n' "${have[@]}")}"
      continue
    fi
    for i in "${!want[@]}"; do
      checks=$((checks + 1))
      if [[ ${want[$i]} == "~"* ]]; then
        [[ ${have[$i]} =~ ${want[$i]#\~} ]] && continue
      else
        [ "${have[$i]}" = "${want[$i]}" ] && continue
      fi
      complain "$name: line $((i + 1)) is '${have[$i]}', expected '${want[$i]}'"
    done
  done
  if [ "$failures" -ne "$failures_before" ]; then
    echo "$check_label: $((failures - failures_before)) mismatch(es); the console was:" >&2
    sed -n '/^MGT case /,$p' "$work/console.txt" | sed 's/^/  /' >&2
  fi
}
