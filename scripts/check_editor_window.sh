#!/usr/bin/env bash
# Starts the real editor under a virtual X server, waits for its frame, takes
# screenshots, checks that the frame, its menu bar and the grey view are
# there, opens the File menu, opens the sample map through File > Open and
# its picker and looks at it in the view, saves and closes it, then quits
# through the Quit command's accelerator (Ctrl+Q, as a person would type it)
# and checks the exit code and that the map on disk reads back the same.
# On the way a second copy is turned away with a box. Then it starts where
# the foundation archives are missing: a message box, and -1 once it is closed.
# Last, each editing check in editor_checks/ edits the sample map in a fresh
# application folder as a person would, saves, quits, and reads the saved map
# back with the map probe (map_probe, built beside the sample builder).
#
# Usage: check_editor_window.sh EDITOR SAMPLE_BUILDER OUTPUT_FOLDER
# The screenshots stay in OUTPUT_FOLDER (frame.png, file_menu.png, picker.png,
# map_open.png, map_closed.png) and in one folder per editing check.
set -euo pipefail

if [ "${1:-}" != "--inside" ]; then
  # -noreset: the server stays up between one editor's exit and the next
  # one's start, which could otherwise meet it in the middle of a reset and
  # fail to connect.
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash "$0" --inside "$@"
fi
shift
editor=$(realpath "$1")
sample_builder=$(realpath "$2")
output=$(realpath -m "$3")
map_probe=$(dirname "$sample_builder")/map_probe
[ -x "$map_probe" ] || { echo "editor window check: no map probe at $map_probe" >&2; exit 1; }
scripts=$(dirname "$(realpath "$0")")
# shellcheck source=editor_session.sh
source "$scripts/editor_session.sh"

rm -rf "$output"
mkdir -p "$output"
# The sample folder is written once (seconds in the sanitized build) and each
# editor below starts on a fresh copy of it.
sample="$output/sample"
"$sample_builder" "$sample" > /dev/null
cp -a "$sample" "$output/application"
use_private_settings
start_editor "$output/application" "$output/editor.log"

# Idle without a map the loop waits for events: it uses under 2% of a core.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$editor_pid/stat"; }
ticks_per_second=$(getconf CLK_TCK)
before=$(cpu_ticks)
sleep 3
after=$(cpu_ticks)
idle_percent=$(( (after - before) * 100 / (3 * ticks_per_second) ))
echo "editor window check: idle without a map: $((after - before)) CPU ticks in 3 s (${idle_percent}% of a core)"
[ "$idle_percent" -lt 2 ] || fail "idle without a map the editor used ${idle_percent}% of a core"

import -window root "$output/screen.png"
convert "$output/screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$output/frame.png"

# The client area is 640 x 416 below the menu bar.
[ "$WIDTH" -eq 640 ] || fail "frame width $WIDTH, not 640"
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
launch_editor "$output/application" "$output/second.log"
second_pid=$started
wait_for_window_of "$second_pid" '^Error$' "$output/second.log" "the second copy"
import -window root "$output/second_copy.png"
sleep 0.5
box=$(xdotool search --onlyvisible --name '^Error$' | tail -1)
xdotool windowfocus --sync "$box" 2> /dev/null || true
xdotool key Return
wait_for_exit "$second_pid" "the second copy, its box closed,"
[ "$status" -eq 255 ] || fail "the second copy exited with $status, not -1"
kill -0 "$editor_pid" 2> /dev/null || fail "the first copy ended with the second"

# Open the sample map as a person would: File > Open, "sample map" in the
# picker, Open.
map_file="$output/application/local/meshes/sample map"
[ -f "$map_file" ] || fail "the sample builder wrote no sample map at $map_file"
map_before=$(sha256sum < "$map_file")
open_map_through_menu "sample map" "$output/picker.png"
grab_view "$output/map_open.png"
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
wait_for_frame_title "Scarwick" || fail "closing the map did not bring the title 'Scarwick' back"
sleep 0.5
grab_view "$output/map_closed.png"
colour=$(convert "$output/map_closed.png" -format "%[pixel:p{320,208}]" info:)
case "$colour" in
  "srgb(128,128,128)"|"gray(128)"|"grey(128)") ;;
  *) fail "the view is $colour after closing the map, not grey" ;;
esac
# Closing wrote the editor's preferences.
[ -f "$output/application/preferences/scarwick" ] || fail "closing the map wrote no editor preferences"

# Quit through its accelerator.
quit_editor "$output/editor.log"
# Quitting saved the window positions.
grep -q 'screenWindowX' "$output/settings/Corvel/WinScarwick.conf" || fail "the window positions were not saved"
# The map reads back the same.
[ "$(sha256sum < "$map_file")" = "$map_before" ] || fail "the sample map's bytes changed without an edit"

# Without the foundation archives the editor says so in a box and, once it
# is closed, ends with -1.
mkdir -p "$output/empty"
launch_editor "$output/empty" "$output/empty.log"
editor_pid=$started
wait_for_window_of "$editor_pid" '.' "$output/empty.log" "without foundation archives the editor"
sleep 0.5
import -window root "$output/foundation_missing.png"
xdotool key Return
wait_for_exit "$editor_pid" "without foundation archives the editor, its box closed,"
[ "$status" -eq 255 ] || fail "without foundation archives the editor exited with $status, not -1"
grep -q "Could not find all foundation tags. Please do a large install." "$output/empty/vorn_log.txt" ||
  fail "the missing foundation archives were not logged"

# The editing checks, each in an editor of its own on a fresh sample folder.
# A check file defines `edit_map` (input on the open sample map; its
# screenshots go to $output) and `check_saved_map` (reads the saved map with
# $map_probe APPLICATION_FOLDER ...).
for check in "$scripts"/editor_checks/*.sh; do
  [ -e "$check" ] || continue
  name=$(basename "$check" .sh)
  (
    output="$output/$name"
    started_pids=()
    mkdir -p "$output"
    cp -a "$sample" "$output/application"
    use_private_settings
    # shellcheck source=/dev/null
    source "$check"
    start_editor "$output/application" "$output/editor.log"
    open_map_through_menu "sample map"
    edit_map
    grab_view "$output/edited.png"
    xdotool windowfocus --sync "$window" 2> /dev/null || true
    xdotool key ctrl+s
    sleep 1
    quit_editor "$output/editor.log"
    check_saved_map "$output/application"
  ) || exit 1
  echo "editor window check: $name passed"
done

echo "editor window check: frame, menu bar and grey view shown; the sample map opened through File > Open and shown, closed back to grey; a second copy turned away with a box and -1; quit with exit code 0; without foundation archives a box and -1 (screenshots in $output)"
