# The Submesh tool's Shadow Tool popup: the Submesh tool from the tool bar, a
# press held on the view opens the popup at the pointer, and its "No
# Shadows" item lights the submesh pressed on: the view grows brighter there,
# and on disk that tile's shadow map is all light.

edit_map() {
  local tool_bar before after press_x press_y
  # The tiles unshadowed by the sample map's own lighting, read from a sample
  # folder of their own (the editor holds this one's tags).
  mkdir -p "$output/baseline"
  "$sample_builder" "$output/baseline" > /dev/null
  unshadowed_before=$("$map_probe" "$output/baseline" unshadowed-tiles | sed -n 's/^unshadowed \([0-9]*\) of.*/\1/p')
  [ -n "$unshadowed_before" ] || fail "the map probe could not read the sample map's shadow maps"
  tool_bar=$(wait_for_window '^ $')
  [ -n "$tool_bar" ] || fail "no tool bar window beside the map"
  eval "$(xdotool getwindowgeometry --shell "$tool_bar" | sed 's/^/TOOL_BAR_/')"
  # Tool 4, Submesh: the tool bar's sixteen buttons share its width.
  xdotool mousemove --sync $((TOOL_BAR_X + TOOL_BAR_WIDTH * 9 / 32)) $((TOOL_BAR_Y + 15)) click 1
  sleep 0.5
  grab_view "$output/submesh_tool.png"

  press_x=$(( $(view_x) + 320 )) press_y=$(( $(view_y) + 300 ))
  xdotool mousemove --sync "$press_x" "$press_y" mousedown 1
  # Held past the drag delay, with a small move as a hand makes.
  sleep 0.8
  xdotool mousemove --sync $((press_x + 2)) "$press_y"
  local popup
  popup=$(wait_for_window '^Shadow Tool$')
  import -window root "$output/shadow_tool_popup.png"
  [ -n "$popup" ] || fail "holding the Submesh tool on the view showed no Shadow Tool popup"
  # "Protected", then "No Shadows".
  xdotool key Down Down Return
  xdotool mouseup 1
  sleep 1
  grab_view "$output/no_shadows.png"
  before=$(convert "$output/submesh_tool.png" -colorspace Gray -format "%[fx:mean]" info:)
  after=$(convert "$output/no_shadows.png" -colorspace Gray -format "%[fx:mean]" info:)
  echo "editor window check: view brightness before $before, after No Shadows $after"
  awk -v b="$before" -v a="$after" 'BEGIN { exit !(a > b) }' || fail "No Shadows left the view no brighter ($before, then $after)"
}

check_saved_map() {
  local tiles
  tiles=$("$map_probe" "$1" unshadowed-tiles) || fail "the map probe could not read the saved map's shadow maps"
  echo "editor window check: saved shadow maps: $tiles"
  [[ "$tiles" =~ ^unshadowed\ ([0-9]+)\ of ]] || fail "the map probe answered '$tiles'"
  [ "${BASH_REMATCH[1]}" -gt "$unshadowed_before" ] ||
    fail "No Shadows lit no further tile's shadow map ($unshadowed_before before)"
}
