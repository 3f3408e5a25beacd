# Adding a map action through the Map Actions window: the Map Actions tool
# from the tool bar shows the window with the sample map's three actions; its
# "Add..." button opens "Edit Map Action", where a name is typed and Return
# presses OK. The new action stands first in the list, is saved with the map
# and is read back from the saved map.

map_action_name="guard post"

edit_map() {
  local tool_bar
  tool_bar=$(wait_for_window '^ $')
  [ -n "$tool_bar" ] || fail "no tool bar window beside the map"
  eval "$(xdotool getwindowgeometry --shell "$tool_bar" | sed 's/^/TOOL_BAR_/')"
  # Sixteen buttons side by side; the thirteenth is Map Actions.
  local button_width=$(((TOOL_BAR_WIDTH - 4) / 16))
  xdotool mousemove --sync $((TOOL_BAR_X + 2 + 12 * button_width + button_width / 2)) $((TOOL_BAR_Y + 15)) click 1
  local actions_window
  actions_window=$(wait_for_window '^Map Actions$')
  [ -n "$actions_window" ] || fail "the Map Actions tool showed no Map Actions window"
  sleep 0.5
  eval "$(xdotool getwindowgeometry --shell "$actions_window" | sed 's/^/ACTIONS_/')"
  import -window root "$output/actions_screen.png"
  convert "$output/actions_screen.png" -crop "${ACTIONS_WIDTH}x${ACTIONS_HEIGHT}+${ACTIONS_X}+${ACTIONS_Y}" +repage \
    "$output/map_actions_window.png"

  # "Add..." is the first button under the actions' list, at the window's
  # bottom left.
  xdotool mousemove --sync $((ACTIONS_X + 60)) $((ACTIONS_Y + ACTIONS_HEIGHT - 36)) click 1
  local dialog
  dialog=$(wait_for_window '^Edit Map Action$')
  [ -n "$dialog" ] || fail "Add... showed no 'Edit Map Action' dialog"
  xdotool windowfocus --sync "$dialog" 2> /dev/null || true
  # The name comes first; Return is OK.
  xdotool type --delay 50 "$map_action_name"
  sleep 0.3
  import -window root "$output/edit_map_action.png"
  xdotool key Return
  sleep 0.5
  [ -z "$(xdotool search --onlyvisible --name '^Edit Map Action$' 2> /dev/null || true)" ] ||
    fail "OK did not close the Edit Map Action dialog"
  import -window root "$output/actions_screen.png"
  convert "$output/actions_screen.png" -crop "${ACTIONS_WIDTH}x${ACTIONS_HEIGHT}+${ACTIONS_X}+${ACTIONS_Y}" +repage \
    "$output/map_action_added.png"
  rm -f "$output/actions_screen.png"
}

check_saved_map() {
  local actions
  actions=$("$map_probe" "$1" map-actions) || fail "the map probe could not read the saved map"
  echo "editor window check: saved map actions: $(echo "$actions" | tr '\n' ';')"
  [ "$(echo "$actions" | head -1)" = "4 actions" ] || fail "the saved map has '$(echo "$actions" | head -1)', not 4 actions"
  echo "$actions" | grep -qx "0 - $map_action_name" ||
    fail "the added action is not first in the saved map, without a type, named '$map_action_name'"
}
