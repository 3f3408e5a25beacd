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

# Starts the editor in FOLDER with its output in LOG; sets editor_pid and
# window (the frame, titled Scarwick) and the frame's geometry: X, Y, WIDTH,
# HEIGHT and menu_height (the client area is 640 x 416 below the menu bar).
start_editor() {
  local folder=$1 log=$2
  (cd "$folder" && exec "$editor" --no-splash) > "$log" 2>&1 &
  editor_pid=$!
  started_pids+=("$editor_pid")
  window=""
  for _ in $(seq 1 300); do
    window=$(xdotool search --onlyvisible --name '^Scarwick$' 2>/dev/null | head -1 || true)
    [ -n "$window" ] && break
    kill -0 "$editor_pid" 2> /dev/null || fail "the editor ended before its frame showed: $(cat "$log")"
    sleep 0.1
  done
  [ -n "$window" ] || fail "no frame titled Scarwick appeared"
  # Let the first paint land.
  sleep 1
  eval "$(xdotool getwindowgeometry --shell "$window")"
  menu_height=$((HEIGHT - 416))
}

# The view's top left corner on the screen.
view_x() { echo "$X"; }
view_y() { echo $((Y + menu_height)); }

# Opens the map NAME as a person would: File > Open, its name typed into the
# picker, Open. Sets `opened` to the frame, titled "mesh:NAME"; PICTURE, when
# given, is where a screenshot of the picker goes.
open_map_through_menu() {
  local name=$1 picture=${2:-}
  xdotool windowfocus --sync "$window" 2> /dev/null || true
  xdotool mousemove --sync $((X + 20)) $((Y + menu_height / 2)) click 1
  sleep 0.5
  # "&Open": its mnemonic chooses it.
  xdotool key o
  local picker
  picker=$(wait_for_window '^Select a mesh:$')
  [ -n "$picker" ] || fail "File > Open showed no picker titled 'Select a mesh:'"
  xdotool windowfocus --sync "$picker" 2> /dev/null || true
  # Typing a name picks it in the list, which enables Open.
  xdotool type --delay 50 "$name"
  sleep 0.3
  [ -n "$picture" ] && import -window root "$picture"
  xdotool key Return
  opened=$(wait_for_window "^mesh:$name\$")
  kill -0 "$editor_pid" 2> /dev/null || fail "the editor ended while opening the map: $(tail -20 "$output/editor.log")"
  [ -n "$opened" ] || fail "the frame's title did not become 'mesh:$name'"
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
  for _ in $(seq 1 100); do
    kill -0 "$editor_pid" 2> /dev/null || break
    sleep 0.1
  done
  if kill -0 "$editor_pid" 2> /dev/null; then
    kill "$editor_pid"
    fail "the editor did not quit on Ctrl+Q"
  fi
  local status=0
  wait "$editor_pid" || status=$?
  [ "$status" -eq 0 ] || fail "the editor exited with $status: $(tail -20 "$1")"
}
