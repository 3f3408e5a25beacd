#!/usr/bin/env bash
# Plays an arena game between two real games on one virtual X server: the
# tests' arena service starts both, each in an application folder of its
# own; each goes straight from its start-up picture into the arena's game
# and its configure dialog, the arena's names in the player lists. The
# joining player declares itself ready, the game's creator starts it, both
# play it in step until it is decided, leave the end-of-game dialog, and
# end; each has reported the results to the arena. Then a game with an
# arena program configured hands over to it from its network set-up.
# Screenshots are taken at every step and checked for what they must show.
#
# Usage: check_arena_window.sh GAME SAMPLE_BUILDER ARENA_SERVER OUTPUT_FOLDER
# The screenshots stay in OUTPUT_FOLDER (configure.png, ready.png,
# playing.png, end_of_game.png, hand_over_set_up.png), with the arena's reports in
# OUTPUT_FOLDER/reports.
set -euo pipefail

if [ "${1:-}" != "--inside" ]; then
  exec xvfb-run -a -s "-screen 0 1400x900x24 -noreset" bash "$0" --inside "$@"
fi
shift
game=$(realpath "$1")
sample_builder=$(realpath "$2")
arena_server=$(realpath "$3")
output=$(realpath -m "$4")

arena_pid=""
cleanup() {
  [ -n "$arena_pid" ] && kill "$arena_pid" 2> /dev/null || true
}
fail() {
  echo "arena window check: $*" >&2
  import -window root "$output/failure.png" 2> /dev/null || true
  cleanup
  exit 1
}

rm -rf "$output"
mkdir -p "$output/player0" "$output/player1" "$output/reports" "$output/runtime"
chmod 700 "$output/runtime"
suppressions=$(realpath "$(dirname "$0")/lsan_xcb_suppressions.txt")
export XDG_CONFIG_HOME="$output/settings" XDG_RUNTIME_DIR="$output/runtime"
export LSAN_OPTIONS="suppressions=$suppressions${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
"$sample_builder" "$output/player0" > /dev/null
"$sample_builder" "$output/player1" > /dev/null
logs=("$output/player0/vorn_log.txt" "$output/player1/vorn_log.txt")

"$arena_server" --players 2 --name "Dawn raid" --reports "$output/reports" --output "$output" \
  --folder "$output/player{player}" --timeout 240 -- "$game" > "$output/arena.txt" 2>&1 &
arena_pid=$!

# Waits up to 40 s for a line matching PATTERN in FILE.
wait_for_line() {
  local file=$1 pattern=$2 what=$3
  for _ in $(seq 1 400); do
    grep -q -- "$pattern" "$file" 2> /dev/null && return 0
    kill -0 "$arena_pid" 2> /dev/null || fail "the arena ended while waiting for $what: $(tail -5 "$output/arena.txt")"
    sleep 0.1
  done
  fail "no $what ('$pattern' in $file): $(tail -5 "$file" 2> /dev/null)"
}
wait_for_state() { wait_for_line "$1" "front end: state $2 after $3" "$4"; }

# Each game's window, by the process the arena started, moved side by side.
windows=()
for player in 0 1; do
  wait_for_line "$output/arena.txt" "player $player started as process" "player $player's start"
  pid=$(sed -n "s/^player $player started as process \([0-9]*\)$/\1/p" "$output/arena.txt")
  window=""
  for _ in $(seq 1 300); do
    window=$(xdotool search --all --onlyvisible --pid "$pid" --name '^Vorn II$' 2> /dev/null | head -1 || true)
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || fail "player $player's game showed no window"
  xdotool windowmove --sync "$window" $((player * 720)) 0
  windows+=("$window")
done
lefts=(0 720)

grab() { import -window root "$output/$1"; }
grab_window() { convert "$output/$2" -crop "640x416+$1+0" +repage "$output/$3"; }
region_colours() { convert "$output/$1" -crop "$2" +repage -format "%k" info:; }
click() { xdotool mousemove --sync $(($1 + $2)) "$3" click 1; sleep 0.3; }

# Without a window manager nobody activates a window: the keyboard focus is
# what the game takes as its activation, and a game that is not active waits
# at its start-up picture (a game starting up takes the focus itself). Each
# is given it in turn until it is in the arena's game, where it runs on
# without it.
for player in 0 1; do
  for _ in $(seq 1 40); do
    grep -q "the configure dialog opens" "${logs[$player]}" 2> /dev/null && break
    xdotool windowfocus --sync "${windows[$player]}" 2> /dev/null || true
    sleep 1
  done
  wait_for_line "${logs[$player]}" "the configure dialog opens for \"Dawn raid\"" "player $player's configure dialog"
done
wait_for_line "${logs[0]}" "player 1 (Player 1) joined the game" "player 1's arrival at the game's creator"
sleep 2
grab configure.png
for player in 0 1; do
  grab_window "${lefts[$player]}" configure.png "configure_$player.png"
  # The configure dialog (560 x 360, centred at 40, 28) lists both players.
  [ "$(region_colours "configure_$player.png" 230x60+60+64)" -gt 8 ] || fail "player $player's player list shows nobody"
done

# The joining player is ready; the creator starts the game; both play it.
click "${lefts[1]}" 118 301
sleep 2
grab ready.png
click "${lefts[0]}" 315 360
wait_for_state "${logs[0]}" 2 7 "the creator's game"
wait_for_state "${logs[1]}" 2 7 "the joining player's game"
sleep 5
grab playing.png
for player in 0 1; do
  grab_window "${lefts[$player]}" playing.png "playing_$player.png"
  [ "$(convert "$output/playing_$player.png" -format "%k" info:)" -gt 40 ] || fail "player $player's game shows no world"
done

# The game is decided at once: Done in each carnage report, and both pass
# the end together into the end-of-game dialog; leaving it ends each game.
click "${lefts[1]}" 559 376
click "${lefts[0]}" 559 376
wait_for_line "${logs[0]}" "the end-of-game dialog opens" "the creator's end-of-game dialog"
wait_for_line "${logs[1]}" "the end-of-game dialog opens" "the joining player's end-of-game dialog"
sleep 2
grab end_of_game.png
click "${lefts[1]}" 505 360
click "${lefts[0]}" 505 360
for _ in $(seq 1 300); do
  kill -0 "$arena_pid" 2> /dev/null || break
  sleep 0.1
done
kill -0 "$arena_pid" 2> /dev/null && fail "the games did not end after the end-of-game dialog: $(tail -5 "$output/arena.txt")"
wait "$arena_pid" || fail "a game did not end well: $(cat "$output/arena.txt")"
arena_pid=""
for player in 0 1; do
  report="$output/reports/report$player.txt"
  grep -q "^mapname .* num_players '2' num_teams" "$report" 2> /dev/null || fail "player $player reported no game line"
  [ "$(grep -c "^name 'Player [01]'" "$report")" -eq 2 ] || fail "player $player's report names not both players"
  [ "$(grep -c "^team_name '.*' team_leader 'Player [01]'" "$report")" -eq 2 ] || fail "player $player's report has not both teams"
done

# The other way round: a game whose player has an arena program configured
# offers Arena in its network set-up (360 x 300, centred at 140, 58).
# Choosing it starts that program as it is, its path holding what a shell
# would take for a second command, and the game ends, the program in charge.
mkdir -p "$output/hand_over" "$output/arena; touch injected"
"$sample_builder" "$output/hand_over" > /dev/null
launcher="$output/arena; touch injected/arena program"
printf '#!/bin/sh\necho started > "$0.ran"\n' > "$launcher"
chmod 755 "$launcher"
(cd "$output/hand_over" && VORN_ARENA_LAUNCHER="$launcher" exec "$game") > "$output/hand_over/game.out" 2>&1 &
arena_pid=$!
hand_over_log="$output/hand_over/vorn_log.txt"
wait_for_state "$hand_over_log" 1 13 "the hand-over game's main menu"
window=$(xdotool search --all --onlyvisible --pid "$arena_pid" --name '^Vorn II$' 2> /dev/null | head -1 || true)
[ -n "$window" ] || fail "the hand-over game showed no window"
xdotool windowmove --sync "$window" 0 0
sleep 1
click 0 320 182
wait_for_state "$hand_over_log" 7 1 "the hand-over game's network set-up"
sleep 1
click 0 430 107
sleep 1
grab hand_over.png
grab_window 0 hand_over.png hand_over_set_up.png
# A chosen radio button is lit yellow: Arena's is, Lobby's no longer.
lit() { convert "$output/$1" -crop "$2" +repage -fx "(r>0.7&&g>0.6&&b<0.5)?1:0" -format "%[fx:round(mean*w*h)]" info:; }
[ "$(lit hand_over_set_up.png 20x20+412+97)" -gt 10 ] || fail "the set-up shows no arena choice"
[ "$(lit hand_over_set_up.png 20x20+162+97)" -eq 0 ] || fail "the lobby is still chosen beside the arena"
click 0 240 330
for _ in $(seq 1 100); do
  kill -0 "$arena_pid" 2> /dev/null || break
  sleep 0.1
done
kill -0 "$arena_pid" 2> /dev/null && fail "the game did not end when it handed over to the arena program"
wait "$arena_pid" || fail "the game that handed over ended badly: $(tail -5 "$output/hand_over/game.out")"
arena_pid=""
[ "$(cat "$launcher.ran" 2> /dev/null)" = "started" ] || fail "the arena program was not started"
[ ! -e "$output/injected" ] && [ ! -e "$output/hand_over/injected" ] || fail "the arena program's path was read by a shell"
echo "arena window check: started by the arena, configured, played in step to the end and reported by both; a configured arena program started from the network set-up, the game ending for it"
