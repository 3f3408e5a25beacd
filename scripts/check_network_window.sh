#!/usr/bin/env bash
# Starts two real games side by side on one virtual X server, each in an
# application folder of its own, and plays a network game between them as
# two people would: Network Game in each main menu, the set-up's dialog (a
# local network game, each player's own name; the host picks its colour and
# coat, and its row in the configure dialog shows the colour), one creates a
# game on a port of this machine, opens the parameters dialog, raises the
# time limit, gives the game a placement time with unit trading and accepts,
# and the other joins it by address; in the configure dialog the joining player chats (the
# host sees the line) and declares itself ready, the host starts the game,
# its captain trades units in the placement dialog (the trade reaches both
# games), both play it in step until it is decided, and both see the
# end-of-game dialog, chat there and leave it for the main menu. Screenshots
# are taken at every step and checked for what they must show.
#
# Usage: check_network_window.sh GAME SAMPLE_BUILDER OUTPUT_FOLDER
# The screenshots stay in OUTPUT_FOLDER (set_up.png, create.png,
# parameters.png, parameters_changed.png, join.png, configure.png, chat.png,
# placement.png, placement_traded.png, playing.png, carnage_report.png,
# end_of_game.png, end_chat.png, menu_again.png).
set -euo pipefail

if [ "${1:-}" != "--inside" ]; then
  exec xvfb-run -a -s "-screen 0 1400x900x24 -noreset" bash "$0" --inside "$@"
fi
shift
game=$(realpath "$1")
sample_builder=$(realpath "$2")
output=$(realpath -m "$3")

started_pids=()
cleanup() {
  for pid in "${started_pids[@]}"; do kill "$pid" 2> /dev/null || true; done
}
fail() {
  echo "network window check: $*" >&2
  import -window root "$output/failure.png" 2> /dev/null || true
  cleanup
  exit 1
}

rm -rf "$output"
mkdir -p "$output/host" "$output/player" "$output/runtime"
chmod 700 "$output/runtime"
suppressions=$(realpath "$(dirname "$0")/lsan_xcb_suppressions.txt")
export XDG_CONFIG_HOME="$output/settings" XDG_RUNTIME_DIR="$output/runtime"
export LSAN_OPTIONS="suppressions=$suppressions${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
"$sample_builder" "$output/host" > /dev/null
"$sample_builder" "$output/player" > /dev/null
host_log=$output/host/vorn_log.txt
player_log=$output/player/vorn_log.txt
# A port of this machine nobody listens on, with no digit twice in a row
# (a key typed twice in a row may reach the game once).
port=$(python3 -c '
import re, socket
while True:
    s = socket.socket(); s.bind(("127.0.0.1", 0)); port = s.getsockname()[1]; s.close()
    if not re.search(r"(.)\1", str(port)): print(port); break')

# Waits up to 30 s for a line matching PATTERN in FILE.
wait_for_line() {
  local file=$1 pattern=$2 what=$3
  for _ in $(seq 1 300); do
    grep -q -- "$pattern" "$file" 2> /dev/null && return 0
    sleep 0.1
  done
  fail "no $what ('$pattern' in $(basename "$(dirname "$file")")): $(tail -5 "$file" 2> /dev/null)"
}

# Starts the game in FOLDER; sets PID and WINDOW, the window moved to LEFT.
start_game() {
  local folder=$1 left=$2 before
  # The windows already there: the new one is the one that is not.
  before=$(xdotool search --onlyvisible --name '^Vorn II$' 2> /dev/null || true)
  (cd "$folder" && exec "$game") > "$folder/game.out" 2>&1 &
  pid=$!
  started_pids+=("$pid")
  window=""
  for _ in $(seq 1 300); do
    for candidate in $(xdotool search --onlyvisible --name '^Vorn II$' 2> /dev/null || true); do
      grep -qx "$candidate" <<< "$before" || window=$candidate
    done
    [ -n "$window" ] && break
    kill -0 "$pid" 2> /dev/null || fail "the game in $(basename "$folder") ended before its window showed"
    sleep 0.1
  done
  [ -n "$window" ] || fail "the game in $(basename "$folder") showed no window"
  xdotool windowmove --sync "$window" "$left" 0
}

host=0 player=720
wait_for_state() {
  local log=$1 state=$2 from=$3 what=$4
  for _ in $(seq 1 400); do
    grep -q "front end: state $state after $from" "$log" 2> /dev/null && return 0
    kill -0 "$host_pid" 2> /dev/null || fail "the host's game ended while waiting for $what: $(tail -5 "$host_log")"
    sleep 0.1
  done
  fail "the game never reached $what (state $state after $from): $(tail -5 "$log")"
}

# Screenshots of the whole screen and of one game's window.
grab() { import -window root "$output/$1"; }
grab_window() { convert "$output/$2" -crop "640x416+$1+0" +repage "$output/$3"; }
region_colours() { convert "$output/$1" -crop "$2" +repage -format "%k" info:; }
# Clicks at X, Y of the window whose left edge is LEFT.
click() { xdotool mousemove --sync $(($1 + $2)) "$3" click 1; sleep 0.3; }
# Keys typed close together on a busy machine can reach the game's text
# field out of order ("1270..0.1" for 127.0.0.1 in a two-core CI run), so
# each waits a quarter second.
type_text() { xdotool type --delay 250 "$1"; sleep 0.3; }
erase() { for _ in $(seq 1 "$1"); do xdotool key BackSpace; sleep 0.05; done; }

# Network Game in the menu; the set-up's dialog (360 x 300, centred at
# 140, 58) offers the lobby or the local network, and the player's name.
set_up() {
  local left=$1 log=$2 name=$3
  wait_for_state "$log" 1 13 "the main menu"
  sleep 1
  click "$left" 320 182
  wait_for_state "$log" 7 1 "the network set-up"
  sleep 1
  click "$left" 400 107
  click "$left" 300 220
  erase 10
  type_text "$name"
}

# The host first, alone on the screen while it sets up (a window that is not
# the active one waits in the menu): its game is created on a free port.
start_game "$output/host" $host
host_pid=$pid
set_up $host "$host_log" Hazel
# The host picks its primary colour on the left of the first wheel (a hue
# between green and blue): the swatch under the wheel shows it.
click $host 327 260
# Its coat: a press on the coat opens the grid of coats, and the release on
# the second (a white cross) chooses it.
xdotool mousemove --sync $((host + 275)) 249 mousedown 1
sleep 0.5
xdotool mousemove --sync $((host + 287)) 248
sleep 0.3
xdotool mouseup 1
sleep 0.5
grab set_up.png
blue_over_red() { convert "$output/$1" -crop "$2" +repage -format "%[fx:mean.b>mean.r+0.05?1:0]" info:; }
white() { convert "$output/$1" -crop "$2" +repage -fx "(r>0.9&&g>0.9&&b>0.9)?1:0" -format "%[fx:round(mean*w*h)]" info:; }
[ "$(blue_over_red set_up.png 60x10+322+289)" -eq 1 ] || fail "the set-up's primary colour did not change"
[ "$(white set_up.png 20x20+262+240)" -gt 5 ] || fail "the set-up's coat did not change to the cross"
[ "$(region_colours set_up.png 300x60+170+200)" -gt 8 ] || fail "the host's set-up dialog shows nothing"
# The transports list's first row names the local network's transport.
[ "$(region_colours set_up.png 270x12+165+147)" -gt 4 ] || fail "the set-up's transports list shows no transport"
# OK: the join-or-create dialog (400 x 260, centred at 120, 78).
click $host 240 330
sleep 1
click $host 410 99
click $host 300 188
erase 8
type_text "$port"
grab create.png
click $host 230 310
wait_for_line "$host_log" "the configure dialog opens" "the host's configure dialog"
sleep 1
# The host opens Parameters (the parameters dialog, 600 x 400, centred at
# 20, 8): the time limit a step up with its upper arrow, Placement on and
# its time a step up (0:30), which offers Unit trading (the sample level
# allows it; the remembered game has it on), and OK: the game changes as the
# host asked.
click $host 135 360
wait_for_line "$host_log" "the game parameters dialog opens" "the host's parameters dialog"
sleep 1
grab parameters.png
grab_window $host parameters.png parameters_host.png
# The maps, the game's picture with its lines, and the scoring types' list.
[ "$(region_colours parameters_host.png 260x140+40+74)" -gt 2 ] || fail "the parameters dialog shows no maps"
[ "$(region_colours parameters_host.png 260x130+335+20)" -gt 2 ] || fail "the parameters dialog shows no game"
[ "$(region_colours parameters_host.png 120x110+332+168)" -gt 2 ] || fail "the parameters dialog lists no scoring types"
click $host 300 248
click $host 52 277
click $host 300 272
sleep 1
grab parameters_changed.png
click $host 385 382
wait_for_line "$host_log" "the game's parameters changed" "the host's changed parameters"
changed=$(grep -o "the game's parameters changed: time limit [0-9-]* ticks, was [0-9-]*" "$host_log" | tail -1)
now=$(awk '{print $7}' <<< "$changed")
was=$(awk '{print $10}' <<< "$changed")
[ "$now" -gt "$was" ] || fail "the time limit did not rise: $changed"
sleep 1

start_game "$output/player" $player
player_pid=$pid
# Without a window manager nobody activates the new window: the keyboard
# focus goes to it, which the game takes as its activation.
xdotool windowfocus --sync "$window"
set_up $player "$player_log" Rowan
# The player joins it by address.
click $player 240 330
sleep 1
click $player 230 247
click $player 415 246
type_text "127.0.0.1:$port"
grab join.png
click $player 230 310
wait_for_line "$host_log" "(Rowan) joined the game" "the player's arrival at the host"
sleep 2
grab configure.png
grab_window $host configure.png configure_host.png
# The configure dialog (560 x 360, centred at 40, 28) lists both players.
[ "$(region_colours configure_host.png 230x60+60+64)" -gt 8 ] || fail "the host's player list shows nobody"
# The host's row, the first, is drawn in the colour it picked.
[ "$(blue_over_red configure_host.png 100x8+100+71)" -eq 1 ] || fail "the host's row is not in its picked colour"

# The player chats; the line comes back through the host to both. The line
# has no capitals: a shifted key typed while the machine is busy can come out
# unshifted.
click $player 405 296
type_text "hi from rowan"
click $player 545 296
wait_for_line "$host_log" "chat from Rowan: hi from rowan" "the player's chat line at the host"
wait_for_line "$player_log" "chat from Rowan: hi from rowan" "the chat line back at the player"
sleep 1
grab chat.png

# Ready, then the host starts the game: both play it.
click $player 118 301
sleep 2
click $host 315 360
wait_for_state "$host_log" 2 7 "the host's game"
wait_for_state "$player_log" 2 7 "the player's game"

# The placement time: each team's captain is offered its trade in a strip
# along the top of its screen (two columns of four rows; a row's count takes
# its upper half for up, its lower half for down). The light (team 0) has its
# warriors and places for two archers; the dark (team 1) its archers and
# places for two warriors. The host gives up what pays for one of the other
# kind (the dearer archers come first) and accepts.
wait_for_line "$host_log" "the unit placement dialog opens for team" "the host's placement dialog"
wait_for_line "$player_log" "the unit placement dialog opens for team" "the player's placement dialog"
sleep 1
grab placement.png
grab_window $host placement.png placement_host.png
[ "$(region_colours placement_host.png 630x140+5+5)" -gt 8 ] || fail "the host's placement dialog shows nothing"
host_team=$(grep -o "the unit placement dialog opens for team #[0-9]*" "$host_log" | tail -1 | grep -o "[0-9]*$")
count_x=230 first_up=31 first_down=43 second_up=53 second_down=65
if [ "$host_team" = 0 ]; then
  click $host $count_x $second_down
  click $host $count_x $second_down
  click $host $count_x $first_up
else
  click $host $count_x $first_down
  click $host $count_x $second_up
fi
sleep 1
grab placement_traded.png
click $host 584 24
wait_for_line "$host_log" "team #$host_team traded its units" "the host's trade in the host's game"
wait_for_line "$player_log" "team #$host_team traded its units" "the host's trade in the player's game"
sleep 2
grab playing.png
grab_window $host playing.png playing_host.png
grab_window $player playing.png playing_player.png
[ "$(convert "$output/playing_host.png" -format "%k" info:)" -gt 40 ] || fail "the host's game shows no world"
[ "$(convert "$output/playing_player.png" -format "%k" info:)" -gt 40 ] || fail "the player's game shows no world"

# The level's script decides the game as soon as the placement time is over
# and each game shows its carnage report; Done, and every machine passes the
# end together into its end-of-game dialog.
sleep 30
grab carnage_report.png
click $player 559 376
click $host 559 376
wait_for_line "$host_log" "the end-of-game dialog opens" "the host's end-of-game dialog"
wait_for_line "$player_log" "the end-of-game dialog opens" "the player's end-of-game dialog"
sleep 2
grab end_of_game.png
grab_window $host end_of_game.png end_of_game_host.png
grab_window $player end_of_game.png end_of_game_player.png
# The end-of-game dialog (560 x 360, centred at 40, 28) lists the players.
[ "$(region_colours end_of_game_host.png 230x60+60+64)" -gt 8 ] || fail "the host's end-of-game dialog lists nobody"
[ "$(region_colours end_of_game_player.png 230x60+60+64)" -gt 8 ] || fail "the player's end-of-game dialog lists nobody"

# The player chats once more, then both leave for their main menus.
click $player 405 296
type_text "god game"
click $player 545 296
wait_for_line "$host_log" "chat from Rowan: god game" "the player's last line at the host"
sleep 1
grab end_chat.png
click $player 505 360
wait_for_state "$player_log" 1 10 "the player's main menu after the game"
click $host 505 360
wait_for_state "$host_log" 1 10 "the host's main menu after the game"
sleep 1
grab menu_again.png
cleanup
echo "network window check: created with changed parameters and joined by address, chatted, traded units in the placement time, played in step to the end; the end-of-game dialogs and the menus"
