# What the editor's window checks share: starting the editor in an application
# folder under the virtual X server, finding its windows, opening a map the way
# a person does, saving and quitting. Sourced by check_editor_window.sh and
# the editing checks in editor_checks/; not run on its own.
#
# The caller sets `output` (a folder of its own) and `editor` before starting.

started_pids=()
fail() {
  echo "editor window check: $*" >&2
  # What the screen showed then.
  import -window root "$output/failure.png" 2> /dev/null || true
  # The copies of the editor this check started go with it.
  for pid in "${started_pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  exit 1
}

# Settings and runtime files stay inside the output folder.
use_private_settings() {
  mkdir -p "$output/settings"
  [ -d "$output/runtime" ] || mkdir -m 700 "$output/runtime"
  local suppressions
  suppressions=$(realpath "$(dirname "${BASH_SOURCE[0]}")/lsan_xcb_suppressions.txt")
  export XDG_CONFIG_HOME="$output/settings" XDG_RUNTIME_DIR="$output/runtime"
  case "${LSAN_OPTIONS:-}" in
    *"$suppressions"*) ;;
    *) export LSAN_OPTIONS="suppressions=$suppressions${LSAN_OPTIONS:+:$LSAN_OPTIONS}" ;;
  esac
}

# The first visible window whose title matches within 10 s, or nothing.
wait_for_window() {
  local found=""
  for _ in $(seq 1 100); do
    found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
    [ -n "$found" ] && break
    [ -n "${editor_pid:-}" ] && { kill -0 "$editor_pid" 2> /dev/null || break; }
    sleep 0.1
  done
  echo "$found"
}

# Starts the editor in FOLDER with its output in LOG, in the background, and
# sets `started` to its process id.
launch_editor() {
  (cd "$1" && exec "$editor" --no-splash) > "$2" 2>&1 &
  started=$!
  started_pids+=("$started")
}

# Waits up to 30 s for a visible window whose title matches PATTERN while the
# process PID runs and sets `found` to it; fails, naming WHAT and quoting LOG,
# when the process ends first or no such window shows.
wait_for_window_of() {
  local pid=$1 pattern=$2 log=$3 what=$4
  found=""
  for _ in $(seq 1 300); do
    found=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -1 || true)
    [ -n "$found" ] && return 0
    kill -0 "$pid" 2> /dev/null || fail "$what ended before a window titled '$pattern' showed: $(tail -20 "$log")"
    sleep 0.1
  done
  fail "$what showed no window titled '$pattern'"
}

# Waits up to 10 s for the process PID to end and sets `status` to its exit
# status; one still running then is killed and fails the check, naming WHAT.
wait_for_exit() {
  local pid=$1 what=$2
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2> /dev/null; then
    kill "$pid"
    fail "$what did not end"
  fi
  status=0
  wait "$pid" || status=$?
}

# Starts the editor in FOLDER with its output in LOG; sets editor_pid and
# window (the frame, titled Scarwick) and the frame's geometry: X, Y, WIDTH,
# HEIGHT and menu_height (the client area is 640 x 416 below the menu bar).
start_editor() {
  launch_editor "$1" "$2"
  editor_pid=$started
  wait_for_window_of "$editor_pid" '^Scarwick$' "$2" "the editor"
  window=$found
  # Let the first paint land.
  sleep 1
  eval "$(xdotool getwindowgeometry --shell "$window")"
  menu_height=$((HEIGHT - 416))
}

# The view's top left corner on the screen.
view_x() { echo "$X"; }
view_y() { echo $((Y + menu_height)); }

# Waits up to 10 s for the frame's title to read TITLE; false if it doesn't.
wait_for_frame_title() {
  for _ in $(seq 1 100); do
    [ "$(xdotool getwindowname "$window" 2> /dev/null || true)" = "$1" ] && return 0
    kill -0 "$editor_pid" 2> /dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Opens the map NAME as a person would: File > Open, its name typed into the
# picker, Open. Sets `opened` to the frame, titled "mesh:NAME" (other windows
# of the map carry that title too); PICTURE, when given, is where a
# screenshot of the picker goes.
open_map_through_menu() {
  local name=$1 picture=${2:-} picker="" attempt
  # On a loaded machine the menu can open after the key meant for it arrived:
  # then the menu is closed and opened again.
  for attempt in 1 2 3; do
    xdotool windowfocus --sync "$window" 2> /dev/null || true
    xdotool mousemove --sync $((X + 20)) $((Y + menu_height / 2)) click 1
    sleep $((attempt / 2)).5
    # "&Open": its mnemonic chooses it.
    xdotool key o
    picker=$(wait_for_window '^Select a mesh:$')
    [ -n "$picker" ] && break
    kill -0 "$editor_pid" 2> /dev/null || break
    xdotool key Escape Escape
  done
  [ -n "$picker" ] || fail "File > Open showed no picker titled 'Select a mesh:'"
  xdotool windowfocus --sync "$picker" 2> /dev/null || true
  # Typing a name picks it in the list, which enables Open.
  xdotool type --delay 50 "$name"
  sleep 0.3
  [ -n "$picture" ] && import -window root "$picture"
  xdotool key Return
  wait_for_frame_title "mesh:$name" || true
  kill -0 "$editor_pid" 2> /dev/null || fail "the editor ended while opening the map: $(tail -20 "$output/editor.log")"
  [ "$(xdotool getwindowname "$window")" = "mesh:$name" ] || fail "the frame's title did not become 'mesh:$name'"
  opened=$window
  # A few ticks drawn.
  sleep 1
}

# A screenshot of the view (640 x 416) into FILE.
grab_view() {
  import -window root "$output/screen_for_view.png"
  convert "$output/screen_for_view.png" -crop "640x416+$(view_x)+$(view_y)" +repage "$1"
  rm -f "$output/screen_for_view.png"
}

# Quits through the Quit command's accelerator and checks the exit code.
quit_editor() {
  xdotool windowfocus --sync "$window" 2> /dev/null || true
  xdotool key ctrl+q
  wait_for_exit "$editor_pid" "the editor, on Ctrl+Q,"
  [ "$status" -eq 0 ] || fail "the editor exited with $status: $(tail -20 "$1")"
}
