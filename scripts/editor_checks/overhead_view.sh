# The Overhead View beside the open map, used with the mouse: it shows the
# landscape with the observer's yellow circle; a click moves the observer
# there (the circle follows); with Select Cell from the tool bar a Shift-drag
# across it draws the yellow rubber band and selects the cells under it,
# which three Up keys then raise by 10 each. On the virtual 1280 x 1024
# screen the overhead's zoom is 0.53125, so the drag from (300, 300) to
# (380, 360) covers columns 39 to 58 and rows 70 to 84: 300 vertices. Last,
# the Place Sound Source tool shows the radii of the sample map's sound source.

overhead_window_id() {
  local id
  for id in $(xdotool search --onlyvisible --name '^mesh:sample map$' 2>/dev/null); do
    [ "$id" != "$window" ] && { echo "$id"; return; }
  done
}

grab_overhead() {
  import -window root "$output/screen_for_overhead.png"
  convert "$output/screen_for_overhead.png" -crop "${OVERHEAD_WIDTH}x${OVERHEAD_HEIGHT}+${OVERHEAD_X}+${OVERHEAD_Y}" \
    +repage "$1"
  rm -f "$output/screen_for_overhead.png"
}

# Yellow pixels of the picture within the square of side 2R about (X, Y).
yellow_near() {
  convert "$1" -crop "$(( $4 * 2 ))x$(( $4 * 2 ))+$(( $2 - $4 ))+$(( $3 - $4 ))" +repage \
    -fill black +opaque "srgb(255,255,0)" -fill white -opaque "srgb(255,255,0)" -format "%[fx:round(mean*w*h)]" info:
}

# Pixels of the picture in exactly the colour C.
colour_count() {
  convert "$1" -fill black +opaque "$2" -fill white -opaque "$2" -format "%[fx:round(mean*w*h)]" info:
}

edit_map() {
  local overhead
  overhead=$(overhead_window_id)
  [ -n "$overhead" ] || fail "no Overhead View window beside the map"
  eval "$(xdotool getwindowgeometry --shell "$overhead" | sed 's/^/OVERHEAD_/')"
  echo "editor window check: overhead ${OVERHEAD_WIDTH} x ${OVERHEAD_HEIGHT}"
  [ "$OVERHEAD_WIDTH" -eq 544 ] && [ "$OVERHEAD_HEIGHT" -eq 544 ] ||
    fail "the overhead is ${OVERHEAD_WIDTH} x ${OVERHEAD_HEIGHT}, not four tiles of 136"
  grab_overhead "$output/overhead_open.png"
  # The observer starts at the map's middle.
  local centre
  centre=$(yellow_near "$output/overhead_open.png" 272 272 12)
  [ "$centre" -ge 4 ] || fail "no observer circle in the overhead's middle ($centre yellow pixels)"
  local colours
  colours=$(convert "$output/overhead_open.png" -format "%k" info:)
  [ "$colours" -gt 50 ] || fail "the overhead shows $colours colours, not the landscape"

  # A click near the top left: the observer looks at that point from behind
  # it (6272 units, 52 overhead pixels, to the right as it faces +x).
  xdotool mousemove --sync $((OVERHEAD_X + 60)) $((OVERHEAD_Y + 60)) click 1
  sleep 1
  grab_overhead "$output/overhead_clicked.png"
  local moved left_behind
  moved=$(yellow_near "$output/overhead_clicked.png" 112 60 12)
  left_behind=$(yellow_near "$output/overhead_clicked.png" 272 272 12)
  echo "editor window check: observer circle after the click: $moved yellow pixels there, $left_behind in the middle"
  [ "$moved" -ge 4 ] && [ "$left_behind" -lt 2 ] || fail "the click did not move the observer's circle"

  local tool_bar
  tool_bar=$(wait_for_window '^ $')
  [ -n "$tool_bar" ] || fail "no tool bar window beside the map"
  eval "$(xdotool getwindowgeometry --shell "$tool_bar" | sed 's/^/TOOL_BAR_/')"
  # The fourth button: Select Cell.
  xdotool mousemove --sync $((TOOL_BAR_X + 103)) $((TOOL_BAR_Y + 15)) click 1
  sleep 0.5
  xdotool keydown shift
  xdotool mousemove --sync $((OVERHEAD_X + 300)) $((OVERHEAD_Y + 300)) mousedown 1
  sleep 0.3
  for step in $(seq 1 8); do
    xdotool mousemove --sync $((OVERHEAD_X + 300 + step * 10)) $((OVERHEAD_Y + 300 + step * 15 / 2))
    sleep 0.05
  done
  sleep 0.5
  grab_overhead "$output/overhead_dragging.png"
  xdotool mouseup 1
  xdotool keyup shift
  sleep 0.5
  local band
  band=$(yellow_near "$output/overhead_dragging.png" 340 300 30)
  echo "editor window check: overhead rubber band: $band yellow pixels on its top edge"
  [ "$band" -ge 40 ] || fail "no rubber band in the overhead while dragging ($band yellow pixels)"

  xdotool windowfocus --sync "$window" 2> /dev/null || true
  xdotool key Up Up Up
  sleep 0.5

  # The twelfth button: Place Sound Source. The sample map's lake-shore
  # source stands in the map's middle; the tool shows its ambient sound's
  # inner radius as a dark blue ring and its outer one as a light blue ring.
  xdotool mousemove --sync $((TOOL_BAR_X + 345)) $((TOOL_BAR_Y + 15)) click 1
  sleep 1
  grab_overhead "$output/overhead_sound_radii.png"
  local inner outer
  inner=$(colour_count "$output/overhead_sound_radii.png" "srgb(0,0,176)")
  outer=$(colour_count "$output/overhead_sound_radii.png" "srgb(0,176,255)")
  echo "editor window check: sound source radii: $inner inner ring pixels, $outer outer ring pixels"
  [ "$inner" -ge 150 ] && [ "$outer" -ge 250 ] || fail "no sound radii around the sample map's sound source"
}

check_saved_map() {
  local changes
  changes=$("$map_probe" "$1" height-changes) || fail "the map probe could not read the saved map"
  echo "editor window check: saved heights: $changes"
  [ "$changes" = "changed 300 +30:300" ] || fail "the saved map's height changes are '$changes', not 300 vertices raised by 30"
}
