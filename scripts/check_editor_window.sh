#!/usr/bin/env bash
# Starts the real editor under a virtual X server, waits for its frame, takes
# screenshots, checks that the frame, its menu bar and the grey view are
# there, opens the File menu, opens the sample map through File > Open and
# its picker and looks at it in the view, saves and closes it, then quits
# through the Quit command's accelerator (Ctrl+Q, as a person would type it)
# and checks the exit code and that the map on disk reads back the same.
# On the way a second copy is turned away with a box. Then it starts where
# the foundation archives are missing: a message box, and -1 once it is closed.
#
# Usage: check_editor_window.sh EDITOR SAMPLE_BUILDER OUTPUT_FOLDER
# The screenshots stay in OUTPUT_FOLDER (frame.png, file_menu.png, picker.png,
# map_open.png, map_closed.png).
set -euo pipefail

if [ "${1:-}" != "--inside" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --inside "$@"
fi
shift
editor=$(realpath "$1")
sample_builder=$(realpath "$2")
output=$(realpath -m "$3")
suppressions=$(realpath "$(dirname "$0")/lsan_xcb_suppressions.txt")

rm -rf "$output"
mkdir -p "$output/application" "$output/settings"
mkdir -m 700 "$output/runtime"
"$sample_builder" "$output/application" > /dev/null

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
export XDG_CONFIG_HOME="$output/settings" XDG_RUNTIME_DIR="$output/runtime"
export LSAN_OPTIONS="suppressions=$suppressions${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
(cd "$output/application" && exec "$editor" --no-splash) > "$output/editor.log" 2>&1 &
editor_pid=$!
started_pids+=("$editor_pid")

window=""
for _ in $(seq 1 300); do
  window=$(xdotool search --onlyvisible --name '^Scarwick$' 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  kill -0 "$editor_pid" 2> /dev/null || fail "the editor ended before its frame showed: $(cat "$output/editor.log")"
  sleep 0.1
done
[ -n "$window" ] || fail "no frame titled Scarwick appeared"
# Let the first paint land.
sleep 1

# Idle without a map the loop waits for events: it uses under 2% of a core.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$editor_pid/stat"; }
ticks_per_second=$(getconf CLK_TCK)
before=$(cpu_ticks)
sleep 3
after=$(cpu_ticks)
idle_percent=$(( (after - before) * 100 / (3 * ticks_per_second) ))
echo "editor window check: idle without a map: $((after - before)) CPU ticks in 3 s (${idle_percent}% of a core)"
[ "$idle_percent" -lt 2 ] || fail "idle without a map the editor used ${idle_percent}% of a core"

eval "$(xdotool getwindowgeometry --shell "$window")"
import -window root "$output/screen.png"
convert "$output/screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$output/frame.png"

# The client area is 640 x 416 below the menu bar.
[ "$WIDTH" -eq 640 ] || fail "frame width $WIDTH, not 640"
menu_height=$((HEIGHT - 416))
[ "$menu_height" -gt 10 ] || fail "no menu bar above the 640 x 416 view (frame $WIDTH x $HEIGHT)"

pixel() { convert "$output/frame.png" -format "%[pixel:p{$1,$2}]" info:; }
# The view is grey (128, 128, 128) without a map, corner to corner.
for point in "2 $((menu_height + 2))" "320 $((menu_height + 208))" "637 $((HEIGHT - 3))"; do
  colour=$(pixel $point)
  case "$colour" in
    "srgb(128,128,128)"|"gray(128)"|"grey(128)") ;;
    *) fail "view pixel at $point is $colour, not grey" ;;
  esac
done
# The menu bar carries text: its strip is not one flat colour.
deviation=$(convert "$output/frame.png" -crop "640x${menu_height}+0+0" -colorspace Gray -format "%[fx:standard_deviation]" info:)
awk -v d="$deviation" 'BEGIN { exit !(d > 0.01) }' || fail "the menu bar strip is blank"

# Open the File menu as a person would, and look at it.
xdotool mousemove --sync $((X + 20)) $((Y + menu_height / 2)) click 1
sleep 0.5
import -window root "$output/file_menu_screen.png"
convert "$output/file_menu_screen.png" -crop "200x160+${X}+${Y}" +repage "$output/file_menu.png"
xdotool key Escape
sleep 0.3

# A second copy in the same folder says the editor is running, in a box, and
# ends with -1 once it is closed; the first goes on.
(cd "$output/application" && exec "$editor" --no-splash) > "$output/second.log" 2>&1 &
second_pid=$!
started_pids+=("$second_pid")
box=""
for _ in $(seq 1 300); do
  box=$(xdotool search --onlyvisible --name '^Error$' 2>/dev/null | head -1 || true)
  [ -n "$box" ] && break
  kill -0 "$second_pid" 2> /dev/null || fail "the second copy ended without a box: $(cat "$output/second.log")"
  sleep 0.1
done
[ -n "$box" ] || fail "the second copy showed no box"
import -window root "$output/second_copy.png"
sleep 0.5
box=$(xdotool search --onlyvisible --name '^Error$' | tail -1)
xdotool windowfocus --sync "$box" 2> /dev/null || true
xdotool key Return
for _ in $(seq 1 100); do
  kill -0 "$second_pid" 2> /dev/null || break
  sleep 0.1
done
status=0
wait "$second_pid" || status=$?
[ "$status" -eq 255 ] || fail "the second copy exited with $status, not -1"
kill -0 "$editor_pid" 2> /dev/null || fail "the first copy ended with the second"

# Open the sample map as a person would: File > Open, "sample map" in the
# picker, Open.
map_file="$output/application/local/meshes/sample map"
[ -f "$map_file" ] || fail "the sample builder wrote no sample map at $map_file"
map_before=$(sha256sum < "$map_file")
xdotool windowfocus --sync "$window" 2> /dev/null || true
xdotool mousemove --sync $((X + 20)) $((Y + menu_height / 2)) click 1
sleep 0.5
# "&Open": its mnemonic chooses it.
xdotool key o
# The first visible window of that title within 10 s, or nothing.
wait_for_window() {
  local found=""
  for _ in $(seq 1 100); do
    found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
    [ -n "$found" ] && break
    kill -0 "$editor_pid" 2> /dev/null || break
    sleep 0.1
  done
  echo "$found"
}
picker=$(wait_for_window '^Select a mesh:$')
[ -n "$picker" ] || fail "File > Open showed no picker titled 'Select a mesh:'"
xdotool windowfocus --sync "$picker" 2> /dev/null || true
# Typing a name picks it in the list, which enables Open.
xdotool type --delay 50 "sample map"
sleep 0.3
import -window root "$output/picker.png"
xdotool key Return
opened=$(wait_for_window '^mesh:sample map$')
kill -0 "$editor_pid" 2> /dev/null || fail "the editor ended while opening the map: $(tail -20 "$output/editor.log")"
[ -n "$opened" ] || fail "the frame's title did not become 'mesh:sample map'"
# A few ticks drawn.
sleep 1
import -window root "$output/map_screen.png"
convert "$output/map_screen.png" -crop "640x416+${X}+$((Y + menu_height))" +repage "$output/map_open.png"
# The view shows the map: many colours, far from the flat grey of no map.
colours=$(convert "$output/map_open.png" -format "%k" info:)
grey_share=$(convert "$output/map_open.png" -fill black +opaque "srgb(128,128,128)" -fill white -opaque "srgb(128,128,128)" \
  -colorspace Gray -format "%[fx:mean]" info:)
echo "editor window check: the map in the view: $colours colours, grey share $grey_share"
[ "$colours" -gt 50 ] || fail "the view shows $colours colours with the map open, not the map"
awk -v g="$grey_share" 'BEGIN { exit !(g < 0.1) }' || fail "the view is mostly grey with the map open ($grey_share)"

# Save (Ctrl+S; grayed while nothing changed, so the map stays as it was),
# then close (Ctrl+W): the title and the grey come back.
xdotool windowfocus --sync "$opened" 2> /dev/null || true
xdotool key ctrl+s
sleep 0.3
xdotool key ctrl+w
closed=$(wait_for_window '^Scarwick$')
[ -n "$closed" ] || fail "closing the map did not bring the title 'Scarwick' back"
sleep 0.5
import -window root "$output/closed_screen.png"
convert "$output/closed_screen.png" -crop "640x416+${X}+$((Y + menu_height))" +repage "$output/map_closed.png"
colour=$(convert "$output/map_closed.png" -format "%[pixel:p{320,208}]" info:)
case "$colour" in
  "srgb(128,128,128)"|"gray(128)"|"grey(128)") ;;
  *) fail "the view is $colour after closing the map, not grey" ;;
esac
# Closing wrote the editor's preferences.
[ -f "$output/application/preferences/scarwick" ] || fail "closing the map wrote no editor preferences"

# Quit through its accelerator.
xdotool windowfocus --sync "$window" 2> /dev/null || true
xdotool key ctrl+q
status=0
for _ in $(seq 1 100); do
  kill -0 "$editor_pid" 2> /dev/null || break
  sleep 0.1
done
if kill -0 "$editor_pid" 2> /dev/null; then
  kill "$editor_pid"
  fail "the editor did not quit on Ctrl+Q"
fi
wait "$editor_pid" || status=$?
[ "$status" -eq 0 ] || fail "the editor exited with $status: $(tail -20 "$output/editor.log")"
# Quitting saved the window positions.
grep -q 'screenWindowX' "$output/settings/Corvel/WinScarwick.conf" || fail "the window positions were not saved"
# The map reads back the same.
[ "$(sha256sum < "$map_file")" = "$map_before" ] || fail "the sample map's bytes changed without an edit"

# Without the foundation archives the editor says so in a box and, once it
# is closed, ends with -1.
mkdir -p "$output/empty"
(cd "$output/empty" && exec "$editor" --no-splash) > "$output/empty.log" 2>&1 &
editor_pid=$!
started_pids+=("$editor_pid")
box=""
for _ in $(seq 1 300); do
  box=$(xdotool search --onlyvisible --name '.' 2>/dev/null | head -1 || true)
  [ -n "$box" ] && break
  kill -0 "$editor_pid" 2> /dev/null || fail "without foundation archives the editor ended without a word: $(cat "$output/empty.log")"
  sleep 0.1
done
[ -n "$box" ] || fail "without foundation archives no message box appeared"
sleep 0.5
import -window root "$output/foundation_missing.png"
xdotool key Return
for _ in $(seq 1 100); do
  kill -0 "$editor_pid" 2> /dev/null || break
  sleep 0.1
done
status=0
wait "$editor_pid" || status=$?
[ "$status" -eq 255 ] || fail "without foundation archives the editor exited with $status, not -1"
grep -q "Could not find all foundation tags. Please do a large install." "$output/empty/vorn_log.txt" ||
  fail "the missing foundation archives were not logged"
echo "editor window check: frame, menu bar and grey view shown; the sample map opened through File > Open and shown, closed back to grey; a second copy turned away with a box and -1; quit with exit code 0; without foundation archives a box and -1 (screenshots in $output)"
