# Selecting and raising vertices with the mouse and keys: the Select Vertex
# tool from the tool bar, a rubber band dragged across the view (its yellow
# rectangle drawn while the button is down and gone after), the selection
# raised by three Up keys (10 each) and by a Shift-press vertical drag of 5
# pixels (10 a pixel). Every selected vertex ends 80 higher on disk.

edit_map() {
  local tool_bar
  tool_bar=$(wait_for_window '^ $')
  [ -n "$tool_bar" ] || fail "no tool bar window beside the map"
  eval "$(xdotool getwindowgeometry --shell "$tool_bar" | sed 's/^/TOOL_BAR_/')"
  # The second button: Select Vertex.
  xdotool mousemove --sync $((TOOL_BAR_X + 45)) $((TOOL_BAR_Y + 15)) click 1
  sleep 0.5

  local left=$(( $(view_x) + 200 )) top=$(( $(view_y) + 150 ))
  xdotool mousemove --sync "$left" "$top" mousedown 1
  sleep 0.3
  # Mostly sideways: a rubber band, not a vertical drag.
  for step in $(seq 1 10); do
    xdotool mousemove --sync $((left + step * 20)) $((top + step * 10))
    sleep 0.05
  done
  sleep 0.5
  grab_view "$output/rubber_band.png"
  xdotool mouseup 1
  sleep 0.5
  grab_view "$output/selected.png"
  # The rectangle's top edge, yellow dashes, while the button is down only.
  local edge_during edge_after
  yellow_on_top_edge() {
    convert "$1" -crop 200x1+200+150 +repage -fill black +opaque "srgb(255,255,0)" -fill white -opaque "srgb(255,255,0)" \
      -format "%[fx:round(mean*w)]" info:
  }
  edge_during=$(yellow_on_top_edge "$output/rubber_band.png")
  edge_after=$(yellow_on_top_edge "$output/selected.png")
  echo "editor window check: rubber band top edge: $edge_during yellow pixels while dragging, $edge_after after"
  [ "$edge_during" -ge 100 ] || fail "no rubber band drawn while dragging ($edge_during yellow pixels on its edge)"
  [ "$edge_after" -lt 20 ] || fail "the rubber band stayed after the button came up ($edge_after yellow pixels)"

  xdotool key Up Up Up
  sleep 0.3
  # Shift keeps the selection while pressing on one of its vertices; moving
  # straight up raises the whole selection.
  local middle_x=$(( $(view_x) + 320 )) middle_y=$(( $(view_y) + 211 ))
  xdotool keydown shift
  xdotool mousemove --sync "$middle_x" "$middle_y" mousedown 1
  sleep 0.3
  for step in $(seq 1 5); do
    xdotool mousemove --sync "$middle_x" $((middle_y - step))
    sleep 0.05
  done
  sleep 0.3
  xdotool mouseup 1
  xdotool keyup shift
  sleep 0.5
}

check_saved_map() {
  local changes
  changes=$("$map_probe" "$1" height-changes) || fail "the map probe could not read the saved map"
  echo "editor window check: saved heights: $changes"
  [[ "$changes" =~ ^changed\ ([0-9]+)\ \+80:([0-9]+)$ ]] ||
    fail "the saved map's height changes are '$changes', not one group raised by 80"
  [ "${BASH_REMATCH[1]}" -ge 4 ] || fail "only ${BASH_REMATCH[1]} vertices were raised"
}
