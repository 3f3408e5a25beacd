# Painting with the mouse: the Height Painter from the tool bar and one stroke
# dragged across the view (the ground under it rises), then Terrain Painting,
# whose Terrain Types window appears; its "forest" row is clicked and one
# stroke paints forest across the view. On disk the painted vertices are
# higher and forest triangles, which the sample map has none of, are there.

tool_button() {
  # The tool bar's sixteen buttons share its width.
  local tool=$1
  xdotool mousemove --sync $((TOOL_BAR_X + TOOL_BAR_WIDTH * (2 * tool + 1) / 32)) $((TOOL_BAR_Y + 15)) click 1
  sleep 0.5
}

# A stroke across the view: pressed, moved in steps, released.
stroke_across_view() {
  local left=$(( $(view_x) + 200 )) top=$(( $(view_y) + 230 ))
  xdotool mousemove --sync "$left" "$top" mousedown 1
  sleep 0.3
  for step in $(seq 1 12); do
    xdotool mousemove --sync $((left + step * 20)) "$top"
    sleep 0.08
  done
  sleep 0.3
  grab_view "$1"
  xdotool mouseup 1
  sleep 0.5
}

edit_map() {
  local tool_bar
  tool_bar=$(wait_for_window '^ $')
  [ -n "$tool_bar" ] || fail "no tool bar window beside the map"
  eval "$(xdotool getwindowgeometry --shell "$tool_bar" | sed 's/^/TOOL_BAR_/')"

  tool_button 2
  stroke_across_view "$output/height_stroke.png"

  tool_button 9
  local terrain
  terrain=$(wait_for_window '^Terrain Types$')
  [ -n "$terrain" ] || fail "choosing Terrain Painting showed no Terrain Types window"
  import -window "$terrain" "$output/terrain_types.png"
  eval "$(xdotool getwindowgeometry --shell "$terrain" | sed 's/^/TERRAIN_/')"
  # Row 11, "forest": rows are 12 pixels high.
  xdotool mousemove --sync $((TERRAIN_X + 60)) $((TERRAIN_Y + 11 * 12 + 6)) click 1
  sleep 0.3
  import -window "$terrain" "$output/terrain_types_forest.png"
  stroke_across_view "$output/terrain_stroke.png"
}

check_saved_map() {
  local changes types forest
  changes=$("$map_probe" "$1" height-changes) || fail "the map probe could not read the saved map"
  echo "editor window check: saved heights: $changes"
  [[ "$changes" =~ ^changed\ ([0-9]+) ]] || fail "the map probe answered '$changes'"
  [ "${BASH_REMATCH[1]}" -ge 10 ] || fail "the height stroke changed only ${BASH_REMATCH[1]} vertices"
  # The raise tool only raises.
  [[ "$changes" =~ \ -[0-9]+: ]] && fail "the height stroke lowered vertices: $changes"
  types=$("$map_probe" "$1" terrain-types) || fail "the map probe could not read the saved map's terrain"
  echo "editor window check: saved terrain: $types"
  forest=$(sed -n 's/.* 11:\([0-9]*\).*/\1/p' <<< "$types")
  [ "${forest:-0}" -ge 20 ] || fail "the terrain stroke left ${forest:-0} forest triangles"
}
