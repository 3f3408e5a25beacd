#!/usr/bin/env bash
# Starts the real game under a virtual X server and plays it as a person
# would: the start-up picture, the intro movie skipped by a key, and the
# main menu (idle, it uses under 2% of a core), a second copy turned away
# with a box, New Game into the
# single-player level through its prologue (its story text rolling, a click
# ends it) and the level's movie (a key skips it), a few
# seconds of play opening on the light's army, with the map's script running
# between the status bar and the control bar, then the army commanded: the
# overhead map (opened by the status bar, closed and opened again on Tab),
# clicks on it to take the camera to the enemy's camp and back to the light's
# units, a band over them (the status bar shows them),
# the selection stored as a preset, dropped and recalled, renamed through
# the console's prompt above the control bar, a formation from
# the control bar and a move order, the camera to the enemy's camp through
# the map and a click on one of its units, the status bar's information button
# for the game information (Next, Done), Escape for the quit dialog, the
# game saved through its Save and loaded through its Load, Quit back to the
# main menu, the Tutorial from its prologue through its two lessons (the
# overhead map's key, then a move order) back to the menu, the last recording
# viewed from Replays and left, the preferences
# (a key conflict in the keyboard dialog, the status bar box cleared and
# stored), and Quit there: exit code 0; started again, the box is still
# clear. Then the game on the Direct3D device, and an install whose main menu
# dialog is damaged: a box that says so, and exit code 1.
# Screenshots are taken at every step and checked for what they must show.
# Last, the screen settings choose the Direct3D device and the game draws its
# menu and the level through the hardware back end, and the level won shows
# its epilogue with the game's report (epilogue.png); then the menu and the
# level on the 3dfx board the game lists after it, and on the Rendition device.
#
# Usage: check_game_window.sh GAME SAMPLE_BUILDER OUTPUT_FOLDER
# The screenshots stay in OUTPUT_FOLDER (movie.png, menu.png, prologue.png,
# prologue_text.png, level_movie.png, play.png,
# overhead_map_closed.png, overhead_map.png, camera_away.png, camera_moved.png, band.png,
# deselected.png, recalled.png, rename_prompt.png, renamed.png, moved.png, enemy.png, attack.png, game_information.png,
# game_information_next.png, game_information_closed.png, quit_dialog.png, save_dialog.png, snapshot.png,
# saved_game_picker.png, loaded.png, menu_again.png, tutorial_prologue.png, tutorial_quit_dialog.png,
# tutorial_band.png, tutorial_march.png, menu_after_tutorial.png, replay_picker.png, replay.png,
# replay_quit_dialog.png, replay_picker_again.png, preferences.png, keyboard.png,
# keyboard_conflict.png, preferences_changed.png, preferences_again.png, damaged.png).
set -euo pipefail

if [ "${1:-}" != "--inside" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24 -noreset" bash "$0" --inside "$@"
fi
shift
game=$(realpath "$1")
sample_builder=$(realpath "$2")
output=$(realpath -m "$3")

started_pids=()
fail() {
  echo "game window check: $*" >&2
  import -window root "$output/failure.png" 2> /dev/null || true
  for pid in "${started_pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  exit 1
}

rm -rf "$output"
mkdir -p "$output/application" "$output/runtime"
chmod 700 "$output/runtime"
suppressions=$(realpath "$(dirname "$0")/lsan_xcb_suppressions.txt")
export XDG_CONFIG_HOME="$output/settings" XDG_RUNTIME_DIR="$output/runtime"
export LSAN_OPTIONS="suppressions=$suppressions${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
"$sample_builder" "$output/application" > /dev/null
log=$output/application/vorn_log.txt

launch_game() {
  (cd "$1" && exec "$game") > "$2" 2>&1 &
  started=$!
  started_pids+=("$started")
}

# Waits up to 30 s for a visible window titled PATTERN while PID runs.
wait_for_window_of() {
  local pid=$1 pattern=$2 what=$3
  found=""
  for _ in $(seq 1 300); do
    found=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -1 || true)
    [ -n "$found" ] && return 0
    kill -0 "$pid" 2> /dev/null || fail "$what ended before a window titled '$pattern' showed"
    sleep 0.1
  done
  fail "$what showed no window titled '$pattern'"
}

# Waits up to 30 s for the front end to enter STATE (as its log says) after FROM.
wait_for_state() {
  local state=$1 from=$2 what=$3
  for _ in $(seq 1 300); do
    grep -q "front end: state $state after $from" "$log" 2> /dev/null && return 0
    kill -0 "$game_pid" 2> /dev/null || fail "the game ended while waiting for $what: $(tail -5 "$log")"
    sleep 0.1
  done
  fail "the game never reached $what (state $state after $from): $(tail -5 "$log")"
}

wait_for_exit() {
  local pid=$1 what=$2
  for _ in $(seq 1 150); do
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

# A screenshot of the game's 640 x 416 window into FILE.
grab() {
  import -window root "$output/screen.png"
  convert "$output/screen.png" -crop "640x416+${X}+${Y}" +repage "$1"
}
# The number of colours in FILE, or in its region W x H + X + Y.
colours() {
  if [ -n "${2:-}" ]; then
    convert "$1" -crop "$2" +repage -format "%k" info:
  else
    convert "$1" -format "%k" info:
  fi
}
# The pixels of FILE's region W x H + X + Y that are white, or nearly.
white_pixels() {
  convert "$1" -crop "$2" +repage -fuzz 20% -fill black +opaque white -fill white -opaque white \
    -colorspace gray -format "%[fx:round(mean*w*h)]" info:
}
# The pixels of FILE's region W x H + X + Y that are nearly black (grey below 14%).
dark_pixels() {
  convert "$1" -crop "$2" +repage -colorspace gray -threshold 14% -negate \
    -format "%[fx:round(mean*w*h)]" info:
}
click() { xdotool mousemove --sync $((X + $1)) $((Y + $2)) click 1; }

launch_game "$output/application" "$output/game.out"
game_pid=$started
wait_for_window_of "$game_pid" '^Vorn II$' "the game"
window=$found
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$WIDTH" -eq 640 ] && [ "$HEIGHT" -eq 416 ] || fail "the game's window is ${WIDTH}x${HEIGHT}, not 640x416"

# The start-up picture gives way to the intro movie by itself on the first
# run; a key skips the movie (eight seconds long) to the main menu.
wait_for_state 14 -1 "the start-up picture"
wait_for_state 13 14 "the intro movie"
sleep 1.5
grab "$output/movie.png"
[ "$(colours "$output/movie.png" 560x80+40+168)" -gt 1 ] || fail "the intro movie shows nothing"
[ "$(colours "$output/movie.png")" -gt 6 ] || fail "the intro movie shows $(colours "$output/movie.png") colours"
xdotool windowfocus --sync "$window" 2> /dev/null || true
skipped_at=$SECONDS
xdotool key space
wait_for_state 1 13 "the main menu"
[ $((SECONDS - skipped_at)) -lt 5 ] || fail "a key did not skip the intro movie ($((SECONDS - skipped_at)) s to the menu)"
grep -q "Failed to play movie\|No cutscene movie" "$log" && fail "a movie failed: $(grep "movie" "$log" | tail -2)"
sleep 1
grab "$output/menu.png"
[ "$(colours "$output/menu.png")" -gt 30 ] || fail "the main menu shows $(colours "$output/menu.png") colours"

# Idle in the main menu the game waits for events: under 2% of a core.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$game_pid/stat"; }
ticks_per_second=$(getconf CLK_TCK)
before=$(cpu_ticks)
sleep 10
after=$(cpu_ticks)
# In hundredths of a percent of a core.
idle_share=$(( (after - before) * 10000 / (10 * ticks_per_second) ))
echo "game window check: idle in the main menu: $((after - before)) CPU ticks in 10 s ($((idle_share / 100)).$(printf '%02d' $((idle_share % 100)))% of a core)"
[ "$idle_share" -lt 200 ] || fail "idle in the main menu the game used $((idle_share / 100)).$((idle_share % 100))% of a core"

# A second copy (of the game or the editor) is turned away with a box and -1.
launch_game "$output/application" "$output/second.out"
second_pid=$started
wait_for_window_of "$second_pid" '^Error$' "the second copy"
sleep 0.5
box=$(xdotool search --onlyvisible --name '^Error$' | tail -1)
xdotool windowfocus --sync "$box" 2> /dev/null || true
xdotool key Return
wait_for_exit "$second_pid" "the second copy, its box closed,"
[ "$status" -eq 255 ] || fail "the second copy exited with $status, not -1"
kill -0 "$game_pid" 2> /dev/null || fail "the first copy ended with the second"

# New Game: the prologue of the level (its title, then its story rolling up
# beside the pages; a click ends it), the level's movie (a key skips it),
# then play.
click 320 108
wait_for_state 11 1 "the level's prologue"
sleep 1.5
grab "$output/prologue.png"
[ "$(colours "$output/prologue.png")" -gt 10 ] || fail "the prologue shows nothing"
sleep 9
grab "$output/prologue_text.png"
# The story is drawn in white over the gold parchment.
text_pixels=$(white_pixels "$output/prologue_text.png" 260x260+360+110)
echo "game window check: the prologue's text area holds $text_pixels white pixels"
[ "$text_pixels" -gt 200 ] || fail "the prologue shows no story text ($text_pixels white pixels)"
click 320 200
sleep 1.5
grab "$output/level_movie.png"
[ "$(colours "$output/level_movie.png")" -gt 6 ] || fail "the level's movie shows $(colours "$output/level_movie.png") colours"
xdotool windowfocus --sync "$window" 2> /dev/null || true
xdotool key space
wait_for_state 2 11 "play"
sleep 4
grab "$output/play.png"
[ "$(colours "$output/play.png")" -gt 50 ] || fail "play shows $(colours "$output/play.png") colours, not the map"
grep -q "Quitting" "$log" && fail "the game quit by itself"

# Commanding the army. Pixels that differ between two screenshots (10% fuzz)
# in the region W x H + X + Y (the whole window without one).
differing() {
  local region=${3:-640x416+0+0}
  convert "$1" -crop "$region" +repage "$output/a.png"
  convert "$2" -crop "$region" +repage "$output/b.png"
  local n
  n=$(compare -metric AE -fuzz 10% "$output/a.png" "$output/b.png" null: 2>&1 || true)
  echo "${n%%.*}"
}
drag() { # x0 y0 x1 y1: pressed, held half a second, moved in steps, released
  xdotool mousemove --sync $((X + $1)) $((Y + $2)) mousedown 1
  sleep 0.6
  for step in 1 2 3 4 5 6; do
    xdotool mousemove --sync $((X + $1 + ($3 - $1) * step / 6)) $((Y + $2 + ($4 - $2) * step / 6))
    sleep 0.05
  done
  sleep 0.2
  xdotool mouseup 1
}
# A key held long enough for the input task's polls (30 a second) to see it.
tap() { xdotool keydown "$1"; sleep 0.15; xdotool keyup "$1"; }
xdotool windowfocus --sync "$window" 2> /dev/null || true
# The status bar runs along the top (64 pixels) and the control bar along the
# bottom (32): both drawn from their pictures.
[ "$(colours "$output/play.png" 640x64+0+0)" -gt 3 ] || fail "no status bar along the top"
[ "$(colours "$output/play.png" 640x32+0+384)" -gt 3 ] || fail "no control bar along the bottom"
# The status bar opened the overhead map as play began, over the top right
# corner below the bar (the 128 x 128 picture of the sample map, 5 pixels in);
# Tab closes it and opens it again.
xdotool mousemove --sync $((X + 320)) $((Y + 300))
tap Tab
sleep 1.5
grab "$output/overhead_map_closed.png"
tap Tab
sleep 1.5
grab "$output/overhead_map.png"
changed=$(differing "$output/overhead_map_closed.png" "$output/overhead_map.png" 128x128+507+69)
echo "game window check: the overhead map changed $changed of the corner's pixels"
[ "$changed" -gt 6000 ] || fail "Tab showed no overhead map ($changed pixels changed)"
# The level opens on the light's army: the warriors' dark red shirts are in
# view.
shirts=$(convert "$output/play.png" -crop 500x300+0+64 +repage -fuzz 10% -fill black +opaque "rgb(100,36,26)" \
  -fill white -opaque "rgb(100,36,26)" -colorspace gray -format "%[fx:round(mean*w*h)]" info:)
echo "game window check: the opening view shows $shirts pixels of the warriors' shirts"
[ "$shirts" -gt 200 ] || fail "the level did not open on the light's units ($shirts shirt pixels)"
# A click on the map at the enemy's camp (world 52000, 21300) takes the camera
# away, and one where the light's units stand (world 21500, 21500: pixel
# 128 - 127 * 21500 / 65536, 127 * 21500 / 65536) brings it back there.
click $((507 + 128 - 127 * 52000 / 65536)) $((69 + 127 * 21300 / 65536))
sleep 1
grab "$output/camera_away.png"
changed=$(differing "$output/overhead_map.png" "$output/camera_away.png" 500x416+0+0)
echo "game window check: the camera's move to the enemy's camp changed $changed pixels of the view"
[ "$changed" -gt 20000 ] || fail "a click on the overhead map did not move the camera ($changed pixels changed)"
click $((507 + 86)) $((69 + 41))
sleep 1
grab "$output/camera_moved.png"
changed=$(differing "$output/camera_away.png" "$output/camera_moved.png" 500x416+0+0)
echo "game window check: the camera's move back to the army changed $changed pixels of the view"
[ "$changed" -gt 20000 ] || fail "a click on the overhead map did not bring the camera back ($changed pixels changed)"
# A band over the middle of the view selects the units under it: their
# selection boxes are drawn.
drag 150 110 470 360
sleep 0.5
grab "$output/band.png"
changed=$(differing "$output/camera_moved.png" "$output/band.png" 480x300+100+80)
echo "game window check: the band selection changed $changed pixels"
[ "$changed" -gt 200 ] || fail "a band over the units selected nothing ($changed pixels changed)"
# The status bar shows the selection (its picture, names and status) in place
# of the game's type.
changed=$(differing "$output/camera_moved.png" "$output/band.png" 500x64+0+0)
echo "game window check: the selection changed $changed pixels of the status bar"
[ "$changed" -gt 300 ] || fail "the status bar did not show the selection ($changed pixels changed)"
# Alt and 5 held for a second store the selection as preset 5; a band over
# empty ground drops it; Alt and a tap on 5 bring it back.
# (Alt first: a number in the same poll as Alt would pick a formation.)
xdotool keydown alt
sleep 0.2
xdotool keydown 5
sleep 1.2
xdotool keyup 5 keyup alt
sleep 0.5
drag 10 340 50 375
sleep 0.5
grab "$output/deselected.png"
xdotool keydown alt
sleep 0.2
tap 5
xdotool keyup alt
sleep 0.5
grab "$output/recalled.png"
changed=$(differing "$output/deselected.png" "$output/recalled.png" 480x300+100+80)
echo "game window check: recalling the preset changed $changed pixels"
[ "$changed" -gt 200 ] || fail "the stored preset did not come back ($changed pixels changed)"
# A click on the status bar's unit status asks for a name for the selection:
# the console's prompt opens just above the control bar (its 32 rows along
# the window's bottom) and shows what is typed; Return gives the name to the
# units, and the status bar shows it.
click 150 46
sleep 0.5
xdotool type --delay 120 "VANGUARD"
sleep 0.5
grab "$output/rename_prompt.png"
prompt_pixels=$(white_pixels "$output/rename_prompt.png" 400x40+0+344)
before_pixels=$(white_pixels "$output/recalled.png" 400x40+0+344)
echo "game window check: the rename prompt shows $prompt_pixels light pixels above the control bar ($before_pixels before)"
[ "$prompt_pixels" -gt $((before_pixels + 40)) ] || fail "the rename prompt shows nothing above the control bar"
xdotool key Return
sleep 1
grab "$output/renamed.png"
changed=$(differing "$output/recalled.png" "$output/renamed.png" 400x30+70+4)
echo "game window check: the new name changed $changed pixels of the status bar"
[ "$changed" -gt 100 ] || fail "the status bar did not show the selection's new name ($changed pixels changed)"
# The control bar's ninth button puts the selection in formation 3; a click
# on open ground (away from every unit: a click near one selects it) moves
# them there.
click 410 400
sleep 0.6
click 200 330
sleep 3
grab "$output/moved.png"
changed=$(differing "$output/recalled.png" "$output/moved.png" 480x300+100+80)
echo "game window check: the move order changed $changed pixels"
[ "$changed" -gt 500 ] || fail "the selected units did not move ($changed pixels changed)"
# The enemy's camp on the overhead map (world 52000, 21300), then a click on
# the nearer of its two units in the foreground: the selection attacks it
# (the target is boxed for a moment).
click $((507 + 128 - 127 * 52000 / 65536)) $((69 + 127 * 21300 / 65536))
sleep 1
grab "$output/enemy.png"
# The enemy's shirts are the light greys of the lower left: the middle of
# their box is the unit.
box=$(convert "$output/enemy.png" -crop 350x234+0+150 +repage -fuzz 12% -fill black \
  +opaque "rgb(232,232,232)" -format "%@" info:)
width=${box%%x*} rest=${box#*x}
height=${rest%%+*} rest=${rest#*+}
left=${rest%%+*} top=${rest#*+}
[ "$width" -gt 3 ] && [ "$height" -gt 3 ] || fail "no enemy unit in view to attack ($box)"
click $((left + width / 2)) $((150 + top + height / 2))
sleep 0.1
grab "$output/attack.png"
echo "game window check: attacked the enemy unit at $((left + width / 2)), $((150 + top + height / 2))"
grep -q "overhead map preprocessing failed" "$log" && fail "the overhead map could not be prepared"
kill -0 "$game_pid" 2> /dev/null || fail "the game ended while commanding: $(tail -5 "$log")"
grep -q "Quitting" "$log" && fail "the game quit by itself while commanding"

# The status bar's information button (the second from the right) opens the
# game information over the paused game (its 420 x 280 panel centred): the
# first tip; Next shows the second; Done closes it and the button with it.
xdotool windowfocus --sync "$window" 2> /dev/null || true
xdotool mousemove --sync $((X + 600)) $((Y + 400))
grab "$output/before_information.png"
click 564 32
sleep 1.5
grab "$output/game_information.png"
changed=$(differing "$output/before_information.png" "$output/game_information.png" 420x280+110+68)
echo "game window check: the game information dialog changed $changed pixels of its panel"
[ "$changed" -gt 60000 ] || fail "the information button opened no game information ($changed pixels changed)"
click 176 288
sleep 1
grab "$output/game_information_next.png"
changed=$(differing "$output/game_information.png" "$output/game_information_next.png" 388x86+126+186)
echo "game window check: Next changed $changed pixels of the tip"
[ "$changed" -gt 100 ] || fail "Next showed no other tip ($changed pixels changed)"
click 462 322
sleep 1.5
grab "$output/game_information_closed.png"
changed=$(differing "$output/game_information_next.png" "$output/game_information_closed.png" 420x280+110+68)
echo "game window check: closing the game information changed $changed pixels of its panel"
[ "$changed" -gt 60000 ] || fail "Done did not close the game information ($changed pixels changed)"
grep -q "Quitting" "$log" && fail "the game quit by itself in the game information"

# Escape offers the quit dialog over the paused game; its panel (300 x 200,
# centred) differs from the world under it.
xdotool windowfocus --sync "$window" 2> /dev/null || true
xdotool mousemove --sync $((X + 600)) $((Y + 400))
grab "$output/before_quit.png"
xdotool key Escape
convert "$output/before_quit.png" -crop 300x200+170+108 +repage "$output/play_panel.png"
# A loaded machine can take a few seconds to draw the dialog.
for attempt in 1 2 3 4 5 6 7 8; do
  sleep 1.5
  grab "$output/quit_dialog.png"
  convert "$output/quit_dialog.png" -crop 300x200+170+108 +repage "$output/quit_panel.png"
  difference=$(compare -metric AE -fuzz 10% "$output/play_panel.png" "$output/quit_panel.png" null: 2>&1 || true)
  [ "${difference%%.*}" -gt 30000 ] && break
done
echo "game window check: the quit dialog's panel differs from play in $difference pixels"
[ "${difference%%.*}" -gt 30000 ] || fail "no quit dialog over the game ($difference pixels differ)"

# Save, in the quit dialog: the save dialog (420 x 260, centred) offers the
# default name and a snapshot of the camera's view (160 x 120 at 350, 98),
# drawn afresh, without the quit dialog over it; its Save saves and play goes on.
click 250 230
sleep 1.5
grab "$output/save_dialog.png"
convert "$output/save_dialog.png" -crop 160x120+350+98 +repage "$output/snapshot.png"
echo "game window check: the save dialog's snapshot has $(colours "$output/snapshot.png") colours"
[ "$(colours "$output/snapshot.png")" -gt 30 ] || fail "the save dialog shows no snapshot of the view"
# Its middle is the world as before the quit dialog, not the dialog's panel
# as the screen last showed it: it differs less from the first.
middle() { convert "$1" -resize '160x120!' -crop 60x40+50+40 +repage "$2"; }
middle "$output/before_quit.png" "$output/middle_play.png"
middle "$output/quit_dialog.png" "$output/middle_quit.png"
middle "$output/snapshot.png" "$output/middle_snapshot.png"
from_play=$(compare -metric AE -fuzz 15% "$output/middle_play.png" "$output/middle_snapshot.png" null: 2>&1 || true)
from_quit=$(compare -metric AE -fuzz 15% "$output/middle_quit.png" "$output/middle_snapshot.png" null: 2>&1 || true)
echo "game window check: the snapshot's middle differs from play in ${from_play%%.*} pixels, from the quit dialog in ${from_quit%%.*}"
[ "${from_play%%.*}" -lt "${from_quit%%.*}" ] || fail "the snapshot shows the quit dialog, not the world"
click 180 310
sleep 1.5
kill -0 "$game_pid" 2> /dev/null || fail "the game ended on saving: $(tail -5 "$log")"
# Load, in the quit dialog again: the saved-game picker lists it with its
# snapshot (had nothing been saved, Open would start nothing); Open plays the
# saved game back to its moment and play goes on.
sleep 2
xdotool mousemove --sync $((X + 600)) $((Y + 400))
xdotool key Escape
sleep 1.5
click 390 230
sleep 1.5
grab "$output/saved_game_picker.png"
[ "$(colours "$output/saved_game_picker.png")" -gt 30 ] || fail "the saved-game picker shows nothing"
plays_before=$(grep -c "front end: state 2 after" "$log")
click 180 310
for _ in $(seq 1 300); do
  [ "$(grep -c "front end: state 2 after" "$log")" -gt "$plays_before" ] && break
  kill -0 "$game_pid" 2> /dev/null || fail "the game ended on loading: $(tail -5 "$log")"
  sleep 0.1
done
[ "$(grep -c "front end: state 2 after" "$log")" -gt "$plays_before" ] || fail "loading the saved game started no play"
sleep 3
grep -q "could not be restored" "$log" && fail "the saved game could not be restored: $(tail -5 "$log")"
grab "$output/loaded.png"
[ "$(colours "$output/loaded.png")" -gt 50 ] || fail "the loaded game shows $(colours "$output/loaded.png") colours, not the map"

# Quit: back to the main menu.
xdotool mousemove --sync $((X + 600)) $((Y + 400))
xdotool key Escape
sleep 1.5
click 250 270
wait_for_state 1 2 "the main menu after quitting the level"
sleep 1
grab "$output/menu_again.png"
grep -q "Quitting single player game..." "$log" || fail "quitting the level was not logged"

# Tutorial: its prologue tells the player what to do (the level's pages, the
# tutorial's own text); the quit dialog offers no Save in it; in play the
# overhead map's key ends the first lesson, a click on the map brings the
# camera to the warriors, a band chooses them and a click on open ground
# marches them off: a few seconds later the tutorial is won and the menu is
# back. Nothing of it is recorded: View Last below replays the level.
click 320 252
wait_for_state 11 1 "the tutorial's prologue"
sleep 10
grab "$output/tutorial_prologue.png"
text_pixels=$(white_pixels "$output/tutorial_prologue.png" 260x260+360+110)
echo "game window check: the tutorial's prologue text area holds $text_pixels white pixels"
[ "$text_pixels" -gt 200 ] || fail "the tutorial's prologue shows no text ($text_pixels white pixels)"
click 320 200
wait_for_state 2 11 "the tutorial's play"
sleep 3
xdotool windowfocus --sync "$window" 2> /dev/null || true
xdotool mousemove --sync $((X + 600)) $((Y + 400))
xdotool key Escape
sleep 2
grab "$output/tutorial_quit_dialog.png"
# The Save button (left, second row) as the level's quit dialog drew it enabled.
changed=$(differing "$output/quit_dialog.png" "$output/tutorial_quit_dialog.png" 100x24+172+218)
echo "game window check: the tutorial's Save button differs from the level's in $changed pixels"
[ "$changed" -gt 100 ] || fail "the tutorial's quit dialog offers Save ($changed pixels differ)"
click 390 268
sleep 1
xdotool mousemove --sync $((X + 320)) $((Y + 300))
tap Tab
sleep 1
tap Tab
sleep 1
click $((507 + 86)) $((69 + 41))
sleep 1.5
drag 120 90 420 260
sleep 0.6
grab "$output/tutorial_band.png"
click 200 330
sleep 2
grab "$output/tutorial_march.png"
grep -q "state 12 after 2" "$log" && fail "the tutorial ended before the warriors marched"
changed=$(differing "$output/tutorial_band.png" "$output/tutorial_march.png" 480x300+100+80)
echo "game window check: the tutorial's move order changed $changed pixels"
[ "$changed" -gt 200 ] || fail "the warriors did not march in the tutorial ($changed pixels changed)"
wait_for_state 12 2 "the end of the tutorial"
wait_for_state 1 12 "the menu after the tutorial"
sleep 1
grab "$output/menu_after_tutorial.png"

# Replays: the replay picker (480 x 320, centred) lists the last recording;
# View Last plays it back. Quitting the replay goes back to the menu, where
# the picker opens again; Cancel leaves it.
click 320 218
sleep 1.5
grab "$output/replay_picker.png"
[ "$(colours "$output/replay_picker.png")" -gt 30 ] || fail "the replay picker shows nothing"
click 275 340
wait_for_state 2 1 "the replay"
sleep 3
grab "$output/replay.png"
[ "$(colours "$output/replay.png")" -gt 50 ] || fail "the replay shows $(colours "$output/replay.png") colours, not the map"
grep -q "The replay stopped" "$log" && fail "the replay stopped: $(grep "The replay stopped" "$log")"
xdotool mousemove --sync $((X + 600)) $((Y + 400))
xdotool key Escape
sleep 1.5
grab "$output/replay_quit_dialog.png"
click 250 270
for _ in $(seq 1 300); do
  grep -q "Quitting replay..." "$log" && break
  sleep 0.1
done
grep -q "Quitting replay..." "$log" || fail "quitting the replay was not logged"
sleep 2
grab "$output/replay_picker_again.png"
[ "$(colours "$output/replay_picker_again.png")" -gt 30 ] || fail "the replay picker did not open again"
click 490 340
sleep 1

# Preferences: the dialog (600 x 390, centred) over the menu. Its Keyboard...
# button opens the keyboard dialog (636 x 412, centred), whose first key field
# has the focus: a key typed there moves the focus to the next row, and the
# same key typed again gives two rows one key, which the dialog names at its
# top (and OK goes off); Cancel leaves it. Then the status bar box is cleared
# and OK stores it.
PX=20 PY=13
click 320 326
sleep 1.5
grab "$output/preferences.png"
[ "$(colours "$output/preferences.png")" -gt 20 ] || fail "the preferences dialog shows nothing"
# A slider draws only its thumb; the groove it slides in is the dialog's
# picture: the sound volume's is a dark channel three rows high.
groove=$(dark_pixels "$output/preferences.png" 240x3+$((PX + 330))+$((PY + 43)))
echo "game window check: the sound volume's groove has $groove dark pixels"
[ "$groove" -gt 500 ] || fail "the sound volume slider has no groove ($groove dark pixels)"
click $((PX + 100)) $((PY + 290))
sleep 1.5
grab "$output/keyboard.png"
tap x
sleep 0.3
tap x
sleep 1
grab "$output/keyboard_conflict.png"
changed=$(differing "$output/keyboard.png" "$output/keyboard_conflict.png" 600x20+12+106)
echo "game window check: the key conflict's message changed $changed pixels"
[ "$changed" -gt 100 ] || fail "two rows given one key showed no conflict ($changed pixels changed)"
click $((2 + 560)) $((2 + 52))
sleep 1
click $((PX + 40)) $((PY + 171))
sleep 0.5
grab "$output/preferences_changed.png"
changed=$(differing "$output/preferences.png" "$output/preferences_changed.png" 30x18+$((PX + 20))+$((PY + 162)))
[ "$changed" -gt 10 ] || fail "the status bar box did not change ($changed pixels changed)"
click $((PX + 430)) $((PY + 362))
sleep 1

# Quit in the menu: the program ends with 0.
click 320 360
wait_for_exit "$game_pid" "the game, on Quit,"
[ "$status" -eq 0 ] || fail "the game exited with $status: $(tail -5 "$output/game.out")"
grep -q "front end: state 5 after 4" "$log" || fail "the front end did not pass through its quit states"

# Started again (its second run goes straight to the menu), the preferences
# show the box as it was stored.
mv "$log" "$output/first_run_log.txt"
launch_game "$output/application" "$output/game_again.out"
game_pid=$started
wait_for_window_of "$game_pid" '^Vorn II$' "the game started again"
wait_for_state 1 14 "the main menu of the second run"
sleep 1
click 320 326
sleep 1.5
grab "$output/preferences_again.png"
changed=$(differing "$output/preferences_changed.png" "$output/preferences_again.png" 30x18+$((PX + 20))+$((PY + 162)))
[ "$changed" -lt 10 ] || fail "the stored status bar box was not kept over a restart ($changed pixels differ)"
click $((PX + 540)) $((PY + 362))
sleep 1
click 320 360
wait_for_exit "$game_pid" "the game started again, on Quit,"
[ "$status" -eq 0 ] || fail "the game started again exited with $status: $(tail -5 "$output/game_again.out")"

# A damaged install: the menu's dialog is refused, the game says so in a box
# and ends with 1 once it is closed.
mkdir -p "$output/damaged"
"$sample_builder" "$output/damaged" --damage-main-menu > /dev/null
launch_game "$output/damaged" "$output/damaged.out"
game_pid=$started
wait_for_window_of "$game_pid" '.' "the game on a damaged install"
sleep 1
import -window root "$output/damaged.png"
xdotool key Return
wait_for_exit "$game_pid" "the game on a damaged install, its box closed,"
[ "$status" -eq 1 ] || fail "on a damaged install the game exited with $status, not 1"
grep -q "front-end data (the main menu's dialog 'imm6') is missing or damaged" "$output/damaged/vorn_log.txt" ||
  fail "the damaged menu was not named in the log"

# The game on a hardware device the screen settings choose: FOLDER, the
# sample builder's OPTION, the DEVICE's words in the text and the log's
# "The screen draws through LOGGED". It draws its menu (the same picture as
# in software: the menu's dialog draws into its own buffer, copied over the
# frame) and, through the prologue, the level: menu_FOLDER.png and
# play_FOLDER.png. The game is left in play.
play_on_device() {
  local folder=$1 option=$2 device=$3 logged=$4
  mkdir -p "$output/$folder"
  "$sample_builder" "$output/$folder" "$option" > /dev/null
  log=$output/$folder/vorn_log.txt
  launch_game "$output/$folder" "$output/$folder.out"
  game_pid=$started
  wait_for_window_of "$game_pid" '^Vorn II$' "the game on $device"
  window=$found
  eval "$(xdotool getwindowgeometry --shell "$window")"
  wait_for_state 1 13 "the main menu on $device"
  grep -q "The screen draws through $logged" "$log" || fail "the game did not draw through $device: $(grep -i 'screen draws' "$log" | tail -3)"
  sleep 1
  grab "$output/menu_$folder.png"
  [ "$(colours "$output/menu_$folder.png")" -gt 30 ] || fail "the main menu on $device shows $(colours "$output/menu_$folder.png") colours"
  changed=$(compare -metric AE -fuzz 10% "$output/menu.png" "$output/menu_$folder.png" null: 2>&1 || true)
  echo "game window check: the main menu on $device differs from the software one in $changed pixels"
  [ "${changed%%.*}" -lt 500 ] || fail "the main menu on $device is not the software one ($changed pixels differ)"
  click 320 108
  wait_for_state 11 1 "the level's prologue on $device"
  sleep 1.5
  click 320 200
  wait_for_state 2 11 "play on $device"
  sleep 4
  grab "$output/play_$folder.png"
  [ "$(colours "$output/play_$folder.png")" -gt 50 ] || fail "play on $device shows $(colours "$output/play_$folder.png") colours, not the map"
}

# From the main menu, Quit: the game on DEVICE (in FOLDER) ends with 0.
quit_game_on_device() {
  local folder=$1 device=$2
  click 320 360
  wait_for_exit "$game_pid" "the game on $device, on Quit,"
  [ "$status" -eq 0 ] || fail "the game on $device exited with $status: $(tail -5 "$output/$folder.out")"
  echo "game window check: on $device the menu and the level drawn through its back end, and quit with 0 (menu_$folder.png, play_$folder.png)"
}

# From play, the quit dialog's Quit goes back to the menu; then the game quits.
leave_level_and_quit_on_device() {
  local folder=$1 device=$2
  xdotool windowfocus --sync "$window" 2> /dev/null || true
  xdotool mousemove --sync $((X + 600)) $((Y + 400))
  xdotool key Escape
  sleep 1.5
  click 250 270
  wait_for_state 1 2 "the main menu after the level on $device"
  quit_game_on_device "$folder" "$device"
}

# The Direct3D device (listed when the graphics device opens, as it does on
# Mesa's software OpenGL). Control and keypad plus win the level there: its
# epilogue shows the game's report over the victory picture; Continue (the
# last level) plays the level's closing movie and goes back to the menu.
play_on_device direct3d --direct3d-screen "the Direct3D device" "Direct3D ("
xdotool windowfocus --sync "$window" 2> /dev/null || true
xdotool mousemove --sync $((X + 600)) $((Y + 400))
xdotool keydown ctrl
sleep 0.2
xdotool keydown KP_Add
sleep 0.3
xdotool keyup KP_Add keyup ctrl
wait_for_state 12 2 "the level's epilogue on the Direct3D device"
sleep 2
grab "$output/epilogue.png"
[ "$(colours "$output/epilogue.png")" -gt 20 ] || fail "the epilogue shows $(colours "$output/epilogue.png") colours"
# The report's lines are drawn in the picture's gold report colours over its blue sky.
report_pixels=$(convert "$output/epilogue.png" -crop 340x150+15+15 +repage -fx "r>b+0.1" -format "%[fx:round(mean*w*h)]" info:)
echo "game window check: the epilogue's report has $report_pixels gold pixels over the sky"
[ "$report_pixels" -gt 300 ] || fail "the epilogue shows no report ($report_pixels gold pixels over the sky)"
click 520 374
wait_for_state 1 12 "the main menu after the level's epilogue on the Direct3D device"
grep -q "Failed to play movie\|No cutscene movie" "$log" && fail "a movie failed: $(grep "movie" "$log" | tail -2)"
quit_game_on_device direct3d "the Direct3D device"

# The 3dfx board (the board layer offers one when the graphics device
# opens), whose buffer swaps show the frame; then the Rendition device
# (listed when our board layer starts on the graphics device).
play_on_device glide --3dfx-screen "the 3dfx board" "3Dfx Voodoo2"
leave_level_and_quit_on_device glide "the 3dfx board"
play_on_device rendition --rendition-screen "the Rendition device" "Rendition Verite"
leave_level_and_quit_on_device rendition "the Rendition device"

echo "game window check: main menu shown and idle under 2%; a second copy turned away; New Game through the prologue into play; the overhead map, a band, a preset, a name, a formation, a move and an attack; the quit dialog; a game saved and loaded; back to the menu; the tutorial's two lessons and back to the menu; the last replay viewed and left; the preferences and a key conflict; quit with 0; a setting kept over a restart; a damaged install refused with a box and 1 (screenshots in $output)"
