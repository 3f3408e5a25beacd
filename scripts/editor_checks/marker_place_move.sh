# Placing a marker and moving it with the mouse: the Place Observer tool from
# the tool bar, a click on the ground places an observer marker of the tool's
# palette entry there (its placeholder drawn in the view), the map is saved
# and the marker read back; then a press on the placeholder selects it and a
# Ctrl-drag moves it. The saved map holds the one new marker, moved.

tool_button_x() { echo $((TOOL_BAR_X + 15 + 30 * $1)); }

edit_map() {
  local tool_bar
  tool_bar=$(wait_for_window '^ $')
  [ -n "$tool_bar" ] || fail "no tool bar window beside the map"
  eval "$(xdotool getwindowgeometry --shell "$tool_bar" | sed 's/^/TOOL_BAR_/')"
  # Tool 8: Place Observer.
  xdotool mousemove --sync "$(tool_button_x 8)" $((TOOL_BAR_Y + 15)) click 1
  sleep 0.5
  grab_view "$output/before_placing.png"

  local px=$(( $(view_x) + 320 )) py=$(( $(view_y) + 260 ))
  xdotool mousemove --sync "$px" "$py" click 1
  sleep 0.7
  grab_view "$output/placed.png"
  local drawn
  drawn=$(compare -metric AE "$output/before_placing.png" "$output/placed.png" /dev/null 2>&1 || true)
  echo "editor window check: placing the marker changed $drawn pixels of the view"
  [ "${drawn%% *}" -gt 20 ] || fail "no placeholder was drawn where the marker was placed ($drawn pixels changed)"

  xdotool windowfocus --sync "$opened" 2> /dev/null || true
  xdotool key ctrl+s
  sleep 1
  "$map_probe" "$output/application" editor-markers > "$output/placed_markers.txt" ||
    fail "the map probe could not read the map saved after placing"
  echo "editor window check: placed: $(cat "$output/placed_markers.txt")"
  [ "$(wc -l < "$output/placed_markers.txt")" -eq 1 ] || fail "placing saved $(wc -l < "$output/placed_markers.txt") new markers, not 1"

  # A press on the placeholder (it stands up from the ground point) selects
  # it; Ctrl and a drag to the right move it over the ground.
  xdotool mousemove --sync "$px" $((py - 4)) mousedown 1
  sleep 0.4
  xdotool keydown ctrl
  for step in $(seq 1 8); do
    xdotool mousemove --sync $((px + step * 10)) $((py - 4))
    sleep 0.05
  done
  sleep 0.3
  xdotool mouseup 1
  xdotool keyup ctrl
  sleep 0.5
}

check_saved_map() {
  local markers
  markers=$("$map_probe" "$1" editor-markers) || fail "the map probe could not read the saved map"
  echo "editor window check: saved after the move: $markers"
  [ "$(echo "$markers" | grep -c .)" -eq 1 ] || fail "the saved map holds $(echo "$markers" | grep -c .) new markers, not 1"
  read -r type identifier x y _ < "$output/placed_markers.txt"
  read -r moved_type moved_identifier moved_x moved_y _ <<< "$markers"
  [ "$type" -eq 0 ] || fail "the placed marker is of type $type, not an observer"
  [ "$identifier" -ge 10000 ] || fail "the placed marker's identifier is $identifier, below 10000"
  [ "$moved_type" -eq "$type" ] && [ "$moved_identifier" -eq "$identifier" ] ||
    fail "the saved marker is $moved_type $moved_identifier, not the placed $type $identifier"
  [ "$moved_x" -ne "$x" ] || [ "$moved_y" -ne "$y" ] || fail "the marker was not moved (still at $x, $y)"
}
