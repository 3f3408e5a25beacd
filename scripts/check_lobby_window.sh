#!/usr/bin/env bash
# Starts the real game under a virtual X server against our test lobby
# server (on loopback) and visits the lobby as a person would: Network Game
# in the main menu, the lobby's log-in with a name and password, the lobby
# screen with its rooms, the room's players and the game another player
# (a lobby_client process) advertises there, chat both ways, then Leave back
# to the main menu and Quit. Both players belong to the server's order, whose
# icon their rows show, and the other player's game shows its round trip.
# Create opens the game's parameters; the game accepted is advertised (the
# other player sees it) and set up, and leaving its configure dialog takes it
# back out of the lobby. A web page the server offers is accepted and opens
# (through a stand-in handler) when the game ends. The game in the list is picked and joined: it
# passes the lobby's checks and is handed to the game protocol, whose join
# fails (nobody hosts it) with its message. The other player, moved to
# another room, is found by the player search and followed there, and a
# player's information is asked for and shown with the player's picture. The search options ask for
# games by name; the Search tab lists the other player's game in another
# room, and joining it moves the player to that room, whose chat starts
# empty. A wrong password first is refused with its alert. Screenshots are taken at every step and checked for what they must
# show.
#
# Usage: check_lobby_window.sh GAME SAMPLE_BUILDER LOBBY_SERVER LOBBY_CLIENT OUTPUT_FOLDER
# The screenshots stay in OUTPUT_FOLDER (log_in.png, refused.png, lobby.png,
# chat.png, create.png, created.png, web_page.png, joined.png, find.png, found_room.png, info.png, search_options.png,
# search.png, search_room.png, menu_again.png).
set -euo pipefail

if [ "${1:-}" != "--inside" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24 -noreset" bash "$0" --inside "$@"
fi
shift
game=$(realpath "$1")
sample_builder=$(realpath "$2")
lobby_server=$(realpath "$3")
lobby_client=$(realpath "$4")
output=$(realpath -m "$5")

started_pids=()
cleanup() {
  exec 7>&- 8>&- 2> /dev/null || true
  for pid in "${started_pids[@]}"; do kill "$pid" 2> /dev/null || true; done
}
fail() {
  echo "lobby window check: $*" >&2
  import -window root "$output/failure.png" 2> /dev/null || true
  cleanup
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

# Waits up to 30 s for a line matching PATTERN in FILE.
wait_for_line() {
  local file=$1 pattern=$2 what=$3
  for _ in $(seq 1 300); do
    grep -q -- "$pattern" "$file" 2> /dev/null && return 0
    sleep 0.1
  done
  fail "no $what ('$pattern' in $(basename "$file")): $(tail -5 "$file" 2> /dev/null)"
}

# The lobby server runs until its standard input closes.
mkfifo "$output/server_input" "$output/client_input"
"$lobby_server" --account Ash:wick9lamp --account Briar:thistle --rooms 3 --order Ash --order Briar \
  < "$output/server_input" > "$output/server.out" 2>&1 &
started_pids+=("$!")
exec 7> "$output/server_input"
wait_for_line "$output/server.out" '^ready' "lobby server"
port=$(awk '/^login / { print $2; exit }' "$output/server.out")

# The second player, in the game's folder: its host becomes the lobby host
# the game's preferences hold.
(cd "$output/application" && exec "$lobby_client" Briar thistle "127.0.0.1:$port") \
  < "$output/client_input" > "$output/client.out" 2>&1 &
started_pids+=("$!")
exec 8> "$output/client_input"
wait_for_line "$output/client.out" '^result 1 ' "log-in of the second player"
echo "local-game Battle Ford" >&8
echo "chat Welcome to the room" >&8

# The desktop's web page handler, a stand-in that notes the address it is given.
mkdir -p "$output/handler"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' "$output/opened.txt" > "$output/handler/xdg-open"
chmod +x "$output/handler/xdg-open"
(cd "$output/application" && PATH="$output/handler:$PATH" exec "$game") > "$output/game.out" 2>&1 &
game_pid=$!
started_pids+=("$game_pid")
found=""
for _ in $(seq 1 300); do
  found=$(xdotool search --onlyvisible --name '^Vorn II$' 2> /dev/null | head -1 || true)
  [ -n "$found" ] && break
  kill -0 "$game_pid" 2> /dev/null || fail "the game ended before its window showed"
  sleep 0.1
done
[ -n "$found" ] || fail "the game showed no window"
window=$found
eval "$(xdotool getwindowgeometry --shell "$window")"

wait_for_state() {
  local state=$1 from=$2 what=$3
  for _ in $(seq 1 300); do
    grep -q "front end: state $state after $from" "$log" 2> /dev/null && return 0
    kill -0 "$game_pid" 2> /dev/null || fail "the game ended while waiting for $what: $(tail -5 "$log")"
    sleep 0.1
  done
  fail "the game never reached $what (state $state after $from): $(tail -5 "$log")"
}
grab() {
  import -window root "$output/screen.png"
  convert "$output/screen.png" -crop "640x416+${X}+${Y}" +repage "$1"
}
colours() { convert "$1" -format "%k" info:; }
# The colours of a region WxH+LEFT+TOP of a screenshot: an empty panel has
# few, a row of text and pictures many.
region_colours() { convert "$1" -crop "$2" +repage -format "%k" info:; }
click() { xdotool mousemove --sync $((X + $1)) $((Y + $2)) click 1; sleep 0.3; }
# Characters slow enough for the input task's polls (30 a second) to see each.
# The game reads Shift at its poll, not with the key: a capital's Shift is
# held over several polls on either side of its key, or a loaded machine can
# let a poll fall between them and the letter arrive small.
type_text() {
  local text=$1 i c
  for ((i = 0; i < ${#text}; i++)); do
    c=${text:i:1}
    if [[ $c == [A-Z] ]]; then
      xdotool keydown Shift_L
      sleep 0.15
      xdotool key "${c,,}"
      sleep 0.15
      xdotool keyup Shift_L
    else
      xdotool type "$c"
    fi
    sleep 0.12
  done
  sleep 0.3
}
xdotool windowfocus --sync "$window" 2> /dev/null || true

wait_for_state 1 13 "the main menu"
sleep 1
# Network Game, the third button of the menu.
click 320 182
wait_for_state 7 1 "the network set-up"
sleep 1

# The log-in dialog (360 x 300, centred): the name, a wrong password first.
# The name field holds the name the preferences remember (the second
# player's, who logged in from the same folder): it is emptied first.
log_in() {
  click 476 136
  for _ in 1 2 3 4 5 6 7 8; do xdotool key BackSpace; sleep 0.1; done
  type_text "$1"
  click 476 166
  type_text "$2"
}
# The set-up's dialog offers the lobby or a local network: the lobby first.
click 235 107
log_in Ash cinder
grab "$output/log_in.png"
[ "$(colours "$output/log_in.png")" -gt 8 ] || fail "the log-in dialog shows nothing"
click 240 330
wait_for_line "$output/server.out" "refused Ash" "refusal of the wrong password"
sleep 1
grab "$output/refused.png"
# The alert's OK (360 x 120, centred), then the log-in again with the right one.
click 320 240
sleep 1
log_in Ash wick9lamp
click 240 330
wait_for_line "$output/client.out" "^player [0-9]* Ash" "the game's player seen by the second player"
sleep 1
echo "chat Hello Ash" >&8
sleep 1
grab "$output/lobby.png"
[ "$(colours "$output/lobby.png")" -gt 30 ] || fail "the lobby screen shows $(colours "$output/lobby.png") colours"
# The two players' rows, the other player's game and the room control.
[ "$(region_colours "$output/lobby.png" 190x40+12+78)" -gt 12 ] || fail "the player list shows no players"
[ "$(region_colours "$output/lobby.png" 200x30+300+30)" -gt 6 ] || fail "the game list shows no game"
[ "$(region_colours "$output/lobby.png" 118x34+12+10)" -gt 12 ] || fail "the room control shows no room"

# Chat from the game: the chat text, then Send.
click 400 367
type_text "hi from the game"
click 590 367
wait_for_line "$output/client.out" "^chat Ash: hi from the game" "the game's chat at the second player"
sleep 1
grab "$output/chat.png"

# Create: the lobby screen gives way to the game's parameters; OK advertises
# the game (the other player sees it) and sets it up in the configure
# dialog, whose Leave brings the player back and takes the game out.
click 350 194
wait_for_line "$log" "game parameters" "the game's parameters"
sleep 1
grab "$output/create.png"
[ "$(colours "$output/create.png")" -gt 30 ] || fail "the game's parameters show nothing"
click 385 382
wait_for_line "$output/server.out" "in room 0 by Ash" "the advertisement of the game created"
wait_for_line "$output/client.out" "^game [0-9]* .* " "the game created at the second player"
wait_for_line "$log" "chosen with verb 2" "the hand-over of the game created"
sleep 2
grab "$output/created.png"
[ "$(colours "$output/created.png")" -gt 30 ] || fail "the configure dialog shows nothing"
click 505 360
wait_for_line "$output/client.out" "^game-gone" "the game created taken out of the lobby"
sleep 1

# A web page the server offers: put to the player, who accepts it; it opens
# when the game ends.
echo "web-page 1 http://127.0.0.1/ladder" >&7
wait_for_line "$output/server.out" "offered web page 1 http://127.0.0.1/ladder to Ash" "the web page offered"
sleep 1
grab "$output/web_page.png"
# The offer (360 x 120, centred): its text, then Visit.
[ "$(region_colours "$output/web_page.png" 320x40+160+164)" -gt 2 ] || fail "the web page offer shows no text"
click 230 240
sleep 1

# The other player's game: picked in the list and joined. The game passes
# the lobby's checks and is handed to the game protocol, whose session tries
# the game's host; the other player hosts nothing there, so the join fails
# with its message and the player is back in the lobby screen.
click 440 50
click 540 194
wait_for_line "$log" "chosen with verb 1" "the join of the other player's game"
wait_for_line "$log" "network: Could not join the game" "the failed join's message"
sleep 1
grab "$output/joined.png"
click 320 240
sleep 1
kill -0 "$game_pid" 2> /dev/null || fail "the game ended with the join"

# Find: the second player moves to room 2; the search finds it there by
# name, and Go takes the game's player to that room.
echo "room 2" >&8
wait_for_line "$output/client.out" "^joined 2" "the second player's move to room 2"
sleep 1
click 159 317
sleep 1
click 270 104
type_text "Bri"
click 435 104
wait_for_line "$output/server.out" "search Bri: 1 found" "the player search"
sleep 1
grab "$output/find.png"
# The one row, "Briar (Marsh)", in the results.
[ "$(region_colours "$output/find.png" 200x16+162+126)" -gt 2 ] || fail "the player search shows no result"
click 320 134
click 220 332
wait_for_line "$output/server.out" "joined room 2: Ash" "the move to the room of the player found"
sleep 1
grab "$output/found_room.png"

# Player information for the first row of the room's players: asked of
# the server and shown with its statistics.
click 120 86
click 99 317
wait_for_line "$output/server.out" "^info on " "the player information request"
sleep 1
grab "$output/info.png"
# The name line and the statistics lines hold text.
[ "$(region_colours "$output/info.png" 200x16+60+20)" -gt 2 ] || fail "the player information shows no name"
[ "$(region_colours "$output/info.png" 200x16+60+224)" -gt 2 ] || fail "the player information shows no statistics"
[ "$(region_colours "$output/info.png" 36x36+550+20)" -gt 3 ] || fail "the player information shows no picture"
click 160 382
sleep 1

# The game search: the other player goes back to room 0 and hosts a game
# there; Search Options (centred, 560 x 380) asks for games named "Night",
# and the Search tab lists the game of the other room.
echo "room 0" >&8
wait_for_line "$output/client.out" "^joined 0" "the second player's move back to room 0"
echo "local-game Nightfall Ford" >&8
wait_for_line "$output/server.out" "in room 0 by Briar" "the second player's game in room 0"
click 340 398
sleep 1
click 385 38
type_text "Night"
# A filter's three-state button steps once.
click 70 271
sleep 0.5
grab "$output/search_options.png"
[ "$(region_colours "$output/search_options.png" 200x16+186+30)" -gt 2 ] || fail "the search options show no game name"
[ "$(region_colours "$output/search_options.png" 200x16+88+264)" -gt 2 ] || fail "the search options show no filter text"
click 230 366
wait_for_line "$output/server.out" "game query from Ash: type -1 name '[Nn]ight'" "the game search query"
wait_for_line "$output/server.out" "game search by Ash: 1 found" "the game search's answer"
sleep 1
click 350 18
sleep 1
grab "$output/search.png"
[ "$(region_colours "$output/search.png" 200x30+300+30)" -gt 6 ] || fail "the search results show no game"
# Joining the game found moves the player to its room first.
click 440 50
click 540 194
wait_for_line "$output/server.out" "joined room 0: Ash" "the move to the room of the game found"
sleep 1
grab "$output/search_room.png"
# The chat of room 2 is gone from the chat list (its lower rows are empty).
[ "$(region_colours "$output/search_room.png" 360x120+266+220)" -lt 6 ] ||
  fail "the chat list keeps the lines of the room before"

# Leave: back to the main menu; its Quit ends the game with 0.
gone_before=$(grep -c "^player-gone" "$output/client.out" || true)
click 580 398
wait_for_state 1 7 "the main menu after the lobby"
for _ in $(seq 1 300); do
  [ "$(grep -c "^player-gone" "$output/client.out" || true)" -gt "$gone_before" ] && break
  sleep 0.1
done
[ "$(grep -c "^player-gone" "$output/client.out" || true)" -gt "$gone_before" ] ||
  fail "the second player never saw the game's player leave the room"
sleep 1
grab "$output/menu_again.png"
click 320 362
for _ in $(seq 1 150); do
  kill -0 "$game_pid" 2> /dev/null || break
  sleep 0.1
done
kill -0 "$game_pid" 2> /dev/null && fail "the game did not end after Quit"
status=0
wait "$game_pid" || status=$?
[ "$status" -eq 0 ] || fail "the game exited with $status: $(tail -5 "$output/game.out")"
grep -q "wick9lamp" "$log" && fail "the password reached the log"
grep -qx "http://127.0.0.1/ladder" "$output/opened.txt" 2> /dev/null ||
  fail "the accepted web page did not open when the game ended"
cleanup
echo "lobby window check: logged in, saw the room and the other player's game, chatted both ways, created a game and left it, accepted a web page, found the other player and followed, saw a player's information, searched for a game of another room and moved there, left and quit"
