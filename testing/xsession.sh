# SPDX-License-Identifier: MIT
# The X session kit of every script that drives the real program: sourced,
# never run. It starts what a script needs on a desktop of its own and ends
# only what it started.
#
#   xs_begin NAME              a work folder ($XS_WORK) and the cleanup trap
#   xs_xvfb [XVFB ARGS...]     a private Xvfb on a free display (-displayfd);
#                              exports DISPLAY; default one 1024x768x24 screen
#   xs_home                    fresh HOME and XDG folders in the work folder
#   xs_bus [system]            a private session bus; with system, a private
#                              bus named as the system bus instead
#                              (DBUS_SYSTEM_BUS_ADDRESS); its pid in XS_BUS_PID
#   xs_silent_socket NAME      a socket that takes connections and never
#                              answers (a hung bus or session manager): its
#                              path in XS_SOCKET
#   xs_session_manager PROGRAM the tests' XSMP session manager
#                              (testing/xsmp_manager.cpp): exports
#                              SESSION_MANAGER; xs_sm COMMAND sends it
#                              checkpoint or shutdown, its log is $XS_WORK/xsmp.log
#   xs_a11y                    an accessibility bus (AT-SPI) on that session
#                              bus, once it answers; exports
#                              QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
#   xs_wm [WM]                 a window manager, once it manages the screen:
#                              openbox (the default), fluxbox, icewm, jwm or
#                              xfwm4, each with its own defaults (xfwm4 after
#                              xs_bus: it reads its settings over the bus);
#                              another by its command name
#   xs_spawn NAME CMD...       CMD in the background, its output in
#                              $XS_WORK/NAME.log; its pid in XS_PID
#   xs_track PID [SIGNAL]      a process started by hand, ended at exit
#                              (with SIGNAL, TERM when not given)
#   xs_log FILE...             logs to show when a wait fails
#   xs_at_exit CMD...          run at exit before the kit's own cleanup
#   wait_for SECONDS CMD...    runs CMD every 50 ms until it succeeds; on
#                              timeout says what it waited for, shows the
#                              logs and the windows, and fails
#   poll_for SECONDS CMD...    the same without the report, for a wait whose
#                              timeout the caller answers with a fallback
#   xs_report [WHY]            the report of a failed wait, for other failures
#
# XS_KEEP=1 keeps the work folder (its path is printed at exit).

XS_WORK=""
XS_NAME="xsession"
XS_PIDS=()
XS_LOGS=()
XS_AT_EXIT=()
XS_SCREENS=1
XS_DISPLAY=""

xs_begin() {
  XS_NAME="$1"
  XS_WORK="$(mktemp -d "${TMPDIR:-/tmp}/quolbrix-$1-XXXXXX")"
  trap xs_cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  # Under set -e a failing command would end the script without a word.
  if [[ $- == *e* ]]; then
    set -o errtrace
    trap 'xs_failed $? "$LINENO" "$BASH_COMMAND"' ERR
  fi
}

xs_failed() {
  local rc="$1" cmd="$3" i=1 where
  [ "$BASHPID" = "$$" ] || return 0
  # The first frame outside the kit: where the script stopped.
  while [ "$i" -lt "${#BASH_SOURCE[@]}" ] && [[ "${BASH_SOURCE[i]}" == */xsession.sh ]]; do i=$((i + 1)); done
  if [ "$i" -gt 1 ]; then
    where="line ${BASH_LINENO[i - 1]} of ${BASH_SOURCE[i]:-the script}"
    [ "${FUNCNAME[i]:-main}" = main ] || where="$where, in ${FUNCNAME[i]}"
    echo "$XS_NAME: stopped at $where" >&2  # a failed wait, which has reported
  else
    xs_report "stopped at line $2 of ${BASH_SOURCE[1]}: $cmd (status $rc)"
  fi
}

xs_cleanup() {
  local rc=$? cmd p
  trap - EXIT ERR
  for cmd in "${XS_AT_EXIT[@]}"; do eval "$cmd" 2> /dev/null || true; done
  local ended=()
  for ((p = ${#XS_PIDS[@]} - 1; p >= 0; p--)); do
    if xs_end ${XS_PIDS[p]}; then ended+=("${XS_PIDS[p]%% *}"); fi
  done
  for p in "${ended[@]}"; do wait "$p" 2> /dev/null || true; done
  if [ -n "$XS_WORK" ]; then
    if [ -n "${XS_KEEP:-}" ]; then echo "$XS_NAME: work folder kept in $XS_WORK" >&2; else rm -rf "$XS_WORK"; fi
  fi
  exit "$rc"
}

xs_at_exit() { XS_AT_EXIT+=("$*"); }
xs_log() { XS_LOGS+=("$@"); }

# A process is known by its pid and its start time: pids come round again
# within minutes on a busy machine, and a process that ended long ago must
# not take another's pid to its end with it.
xs_started() {
  local s
  s="$(cat "/proc/$1/stat" 2> /dev/null)" || return 0
  s="${s##*) }"
  set -- $s
  echo "${20}"
}
xs_track() {
  local t
  t="$(xs_started "$1")"
  XS_PIDS+=("$1 ${t:--} ${2:-TERM}")
}
# xs_end PID START SIGNAL: the signal, if the process is still the one
# started; fails when it is not.
xs_end() {
  [ "$2" != - ] && [ "$(xs_started "$1")" = "$2" ] && kill -"$3" "$1" 2> /dev/null
}

xs_spawn() {
  local name="$1"
  shift
  "$@" > "$XS_WORK/$name.log" 2>&1 &
  XS_PID=$!
  xs_track "$XS_PID"
  XS_LOGS+=("$XS_WORK/$name.log")
}

xs_now_ms() {
  local t="${EPOCHREALTIME//[!0-9]/}"
  echo $((10#$t / 1000))
}

xs_xvfb() {
  local args=("$@") a n=0
  [ ${#args[@]} -gt 0 ] || args=(-screen 0 1024x768x24)
  for a in "${args[@]}"; do [ "$a" = -screen ] && n=$((n + 1)); done
  XS_SCREENS=$((n > 0 ? n : 1))
  exec {xs_fd}> "$XS_WORK/displayfd"
  Xvfb -displayfd "$xs_fd" "${args[@]}" -nolisten tcp > "$XS_WORK/xvfb.log" 2>&1 &
  xs_track $!
  XS_LOGS+=("$XS_WORK/xvfb.log")
  exec {xs_fd}>&-
  wait_for 20 test -s "$XS_WORK/displayfd" || return 1
  XS_DISPLAY=":$(head -n 1 "$XS_WORK/displayfd")"
  export DISPLAY="$XS_DISPLAY"
}

xs_home() {
  export HOME="$XS_WORK/home" XDG_CONFIG_HOME="$XS_WORK/home/.config" XDG_DATA_HOME="$XS_WORK/home/.local/share"
  export XDG_CACHE_HOME="$XS_WORK/home/.cache" XDG_RUNTIME_DIR="$XS_WORK/runtime"
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  unset WAYLAND_DISPLAY XDG_SESSION_TYPE SESSION_MANAGER
}

xs_bus() {
  local out
  out="$(dbus-daemon --session --fork --print-address=1 --print-pid=1)" || {
    echo "$XS_NAME: the ${1:-session} bus did not start" >&2
    return 1
  }
  if [ "${1:-}" = system ]; then
    export DBUS_SYSTEM_BUS_ADDRESS="$(sed -n 1p <<< "$out")"
  else
    export DBUS_SESSION_BUS_ADDRESS="$(sed -n 1p <<< "$out")"
  fi
  XS_BUS_PID="$(sed -n 2p <<< "$out")"
  # A stopped bus (a test's SIGSTOP) is woken first, or TERM waits.
  xs_at_exit "xs_end $XS_BUS_PID $(xs_started "$XS_BUS_PID") CONT"
  xs_track "$XS_BUS_PID"
}

# at-spi2-core's launcher: it starts the accessibility bus and tells its
# address on the session bus (org.a11y.Bus), where Qt's bridge and the
# AT-SPI clients look for it.
xs_a11y_up() {
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress 2> /dev/null |
    grep -q 'string "unix:'
}
xs_a11y() {
  local launcher=/usr/libexec/at-spi-bus-launcher
  [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "$XS_NAME: xs_a11y needs xs_bus first" >&2; return 1; }
  [ -x "$launcher" ] || { echo "$XS_NAME: no $launcher (at-spi2-core)" >&2; return 1; }
  xs_spawn a11y "$launcher" --launch-immediately
  wait_for 20 xs_a11y_up || return 1
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
}

# A window manager manages the screen once it has said so on the root
# (_NET_SUPPORTING_WM_CHECK names a window of its own, which has its name)
# and has set the work area, which placement and docks go by. A name checks
# that it is the one that was started (a prefix, in any case).
xs_wm_up() {
  local check name
  check="$(xprop -root _NET_SUPPORTING_WM_CHECK)" || return 1
  [[ "$check" == *"window id # "* ]] || return 1
  if [ -n "${1:-}" ]; then
    name="$(xprop -id "${check##* }" _NET_WM_NAME)" || return 1
    [[ "${name,,}" == *"= \"${1,,}"* ]] || return 1
  fi
  xprop -root _NET_WORKAREA | grep -q " = "
}

xs_silent_socket() {
  XS_SOCKET="$XS_WORK/$1.sock"
  xs_spawn "$1" python3 "$(dirname "${BASH_SOURCE[0]}")/silent_socket.py" "$XS_SOCKET"
  wait_for 10 test -S "$XS_SOCKET"
}

xs_session_manager() {
  mkfifo "$XS_WORK/xsmp.fifo" || return 1
  xs_spawn xsmp "$1" "$XS_WORK/xsmp.ids" "$XS_WORK/xsmp.fifo"
  wait_for 10 test -s "$XS_WORK/xsmp.ids" || return 1
  export SESSION_MANAGER="$(head -n 1 "$XS_WORK/xsmp.ids")"
}
xs_sm() { echo "$1" > "$XS_WORK/xsmp.fifo"; }

xs_wm() {
  local wm="${1:-openbox}" nosm=(env -u SESSION_MANAGER)
  # None of them joins a session manager a script may have started.
  case "$wm" in
    openbox) xs_spawn openbox "${nosm[@]}" openbox --sm-disable ;;
    # Its style's wallpaper would have a helper pop up a message box where
    # no wallpaper setter works, as on Xvfb: the overlay of the kit's home
    # keeps the background as it is (a home of its own makes it copy its
    # defaults in, not this).
    fluxbox)
      [[ "$HOME" == "$XS_WORK"/* ]] || { echo "$XS_NAME: xs_wm fluxbox wants xs_home first" >&2; return 1; }
      mkdir -p "$HOME/.fluxbox"
      printf 'background: unset\n' > "$HOME/.fluxbox/overlay"
      xs_spawn fluxbox "${nosm[@]}" fluxbox ;;
    icewm | jwm) xs_spawn "$wm" "${nosm[@]}" "$wm" ;;
    # Its compositor would draw every frame twice on Xvfb. Without a bus
    # its settings library would start one of its own.
    xfwm4) xs_spawn xfwm4 "${nosm[@]}" DBUS_SESSION_BUS_ADDRESS="${DBUS_SESSION_BUS_ADDRESS:-unix:path=/nonexistent/bus}" \
      xfwm4 --compositor=off --sm-client-disable ;;
    *) xs_spawn "$wm" "$wm"; wait_for 20 xs_wm_up; return ;;
  esac
  wait_for 20 xs_wm_up "$wm"
}

# The visible named windows of every screen, and which has the focus.
xs_windows() {
  local s d w
  for ((s = 0; s < XS_SCREENS; s++)); do
    d="${XS_DISPLAY:-$DISPLAY}"
    [ "$XS_SCREENS" -gt 1 ] && d="${d%.*}.$s"
    echo "--- windows on $d (focus: $(DISPLAY="$d" xdotool getwindowfocus 2> /dev/null || echo none)):"
    for w in $(DISPLAY="$d" xdotool search --onlyvisible --screen "$s" --name . 2> /dev/null); do
      printf '  %s "%s"\n' "$w" "$(DISPLAY="$d" xdotool getwindowname "$w" 2> /dev/null)"
    done
  done
}

xs_report() {
  local f
  if [ $# -gt 0 ]; then echo "$XS_NAME: $*"; fi
  for f in "${XS_LOGS[@]}"; do
    [ -s "$f" ] || continue
    echo "--- last lines of $f:"
    tail -n 15 "$f" | sed 's/^/  /'
  done
  if [ -n "${XS_DISPLAY:-}" ]; then xs_windows; fi
} >&2

xs_poll() {
  local quiet="$1" seconds="$2" start limit err="/dev/null"
  shift 2
  [ -n "$XS_WORK" ] && err="$XS_WORK/.poll-err"
  start="$(xs_now_ms)"
  limit=$((start + seconds * 1000))
  until "$@" 2> "$err"; do
    if [ "$(xs_now_ms)" -ge "$limit" ]; then
      [ "$quiet" = 1 ] && return 1
      {
        echo "$XS_NAME: gave up after $(( ($(xs_now_ms) - start) / 1000 )) s (limit $seconds s) waiting for: $*"
        [ -s "$err" ] && { echo "--- its last error output:"; tail -n 5 "$err" | sed 's/^/  /'; }
      } >&2
      xs_report
      return 1
    fi
    sleep 0.05
  done
}
wait_for() { xs_poll 0 "$@"; }
poll_for() { xs_poll 1 "$@"; }
