# The sample map as a designer first looks around it with the Preview tool:
# the Overhead View shows the lakes in blue; a click there brings the view to
# the lake north of the start, which reads as water (mostly blue); a click at
# the two oaks shows their brown trunks under green crowns; a click at the
# warriors shows their red tunics; one of them selected with the Place Unit
# tool carries its outline. Nothing is changed: the saved map has no new
# markers.

overhead_window_id() {
  local id
  for id in $(xdotool search --onlyvisible --name '^mesh:sample map$' 2>/dev/null); do
    [ "$id" != "$window" ] && { echo "$id"; return; }
  done
}

# Pixels of the picture for which the fx EXPRESSION (over r, g, b in 0..1) holds.
count_pixels() {
  convert "$1" -fx "($2) ? 1 : 0" -format "%[fx:round(mean*w*h)]" info:
}

# Moves the view to look at the overhead point (X, Y) and grabs it into FILE.
look_at() {
  xdotool mousemove --sync $((OVERHEAD_X + $1)) $((OVERHEAD_Y + $2)) click 1
  sleep 1.5
  grab_view "$3"
}

edit_map() {
  local overhead
  overhead=$(overhead_window_id)
  [ -n "$overhead" ] || fail "no Overhead View window beside the map"
  eval "$(xdotool getwindowgeometry --shell "$overhead" | sed 's/^/OVERHEAD_/')"
  [ "$OVERHEAD_WIDTH" -eq 544 ] || fail "the overhead is ${OVERHEAD_WIDTH} wide, not 544"
  import -window root "$output/screen_for_overhead.png"
  convert "$output/screen_for_overhead.png" -crop "${OVERHEAD_WIDTH}x${OVERHEAD_HEIGHT}+${OVERHEAD_X}+${OVERHEAD_Y}" \
    +repage "$output/overhead.png"
  local water
  water=$(count_pixels "$output/overhead.png" "b > r + 0.15 && b > g + 0.05")
  echo "editor window check: overhead water: $water blue pixels"
  [ "$water" -gt 20000 ] || fail "the overhead shows $water blue pixels: no lakes"

  # The overhead is 4.25 pixels a cell and mirrored left to right; the
  # observer looks at the clicked point from behind it. The lake north of
  # the start lies about cells (64, 30).
  look_at 272 128 "$output/lake.png"
  water=$(count_pixels "$output/lake.png" "b > r + 0.15 && b > g + 0.05")
  echo "editor window check: the lake in the view: $water blue pixels of 266240"
  [ "$water" -gt 133120 ] || fail "the lake in the view is $water blue pixels, not water"

  # The oaks stand at cells (20, 30) and (24, 33).
  look_at 457 130 "$output/oaks.png"
  local bark leaves
  bark=$(count_pixels "$output/oaks.png" "r > g + 0.08 && g > b && r > 0.15")
  leaves=$(count_pixels "$output/oaks.png" "g > r + 0.2 && g > 0.35")
  echo "editor window check: the oaks: $bark bark pixels, $leaves bright leaf and grass pixels"
  [ "$bark" -gt 40 ] || fail "the oaks show $bark bark pixels: no trunks"

  # The warriors stand about cell (40, 40).
  look_at 374 170 "$output/warriors.png"
  local tunics
  tunics=$(count_pixels "$output/warriors.png" "r > g + 0.25 && r > b + 0.25")
  echo "editor window check: the warriors: $tunics tunic pixels"
  [ "$tunics" -gt 100 ] || fail "the warriors show $tunics tunic pixels"

  # Place Unit (tool 7) selects the unit clicked on: its outline is drawn.
  local tool_bar
  tool_bar=$(wait_for_window '^ $')
  [ -n "$tool_bar" ] || fail "no tool bar window beside the map"
  eval "$(xdotool getwindowgeometry --shell "$tool_bar" | sed 's/^/TOOL_BAR_/')"
  xdotool mousemove --sync $((TOOL_BAR_X + 15 + 30 * 7)) $((TOOL_BAR_Y + 15)) click 1
  sleep 0.7
  grab_view "$output/unit_tool.png"
  xdotool mousemove --sync $(( $(view_x) + 322 )) $(( $(view_y) + 150 )) click 1
  sleep 1
  grab_view "$output/selected.png"
  local outline
  outline=$(compare -metric AE "$output/unit_tool.png" "$output/selected.png" /dev/null 2>&1 || true)
  echo "editor window check: selecting a warrior changed ${outline%% *} pixels"
  [ "${outline%% *}" -gt 30 ] || fail "selecting a warrior drew no outline (${outline} pixels changed)"
}

check_saved_map() {
  local markers
  markers=$("$map_probe" "$1" editor-markers) || fail "the map probe could not read the saved map"
  [ -z "$markers" ] || fail "looking around added markers: $markers"
}
