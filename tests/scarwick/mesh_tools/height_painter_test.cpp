// The height painter over the sample map: every brush and filter against
// heights computed here independently, undo and joining, keys, preferences
// and the written heights' range.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "scarwick/mesh_editor_fixture.h"
#include "engine/interface/console.h"
#include "engine/map/mesh_lod.h"
#include "scarwick/mesh_tools/height_painter.h"
#include "scarwick/mesh_tools/mesh_utilities.h"
#include "scarwick/document/scarwick_preferences.h"

namespace
{
// Painter heights count 512 mesh units to 1.0, so this tolerance is about 0.05 of a stored unit.
// It also decides which points count as changed at the end of a case.
const double TOLERANCE = 1e-4;

class HeightPainterFixture : public MeshEditorFixture
{
  protected:
	void SetUp() override
	{
		MeshEditorFixture::SetUp();
		set_current_mesh_tool(_mesh_tool_height_painter);
		ASSERT_TRUE(height_painter_is_active());
		width = get_mesh_width();
		height = get_mesh_height();
	}

	// Starts from the defaults so that fields not passed in hold valid values. The value goes to
	// the field that the tool number picks and the parameter to the one the filter number picks,
	// so the parameter is written even for the raise and flatten tools, where filter 0 is passed.
	static height_painter_preferences preferences_with(
		int16_t tool, int16_t filter, int16_t brush, float radius, float feather, float value, float parameter)
	{
		height_painter_preferences preferences;
		default_height_painter_preferences(&preferences);
		preferences.tool = tool;
		preferences.filter = filter;
		preferences.brush_type = brush;
		preferences.radius = radius;
		preferences.feather = feather;
		*get_height_painter_value(&preferences, tool) = value;
		*get_height_painter_value(&preferences, int16_t(FIRST_FILTER_VALUE + filter)) = parameter;
		return preferences;
	}

	// Returns a row by row copy, so the height of (column, row) is at row * width + column. Being
	// a copy, it can be held across strokes and compared with a later one.
	std::vector<int16_t> mesh_heights(void) const
	{
		std::vector<int16_t> heights;
		for (int32_t row = 0; row < height; ++row)
			for (int32_t column = 0; column < width; ++column) heights.push_back(get_mesh_cell(column, row)->height);
		return heights;
	}

	// The working heights carry the stroke in progress, while the committed ones are what the
	// filters start from. The floats are copied out as doubles because the next stroke changes the
	// painter's own arrays.
	std::vector<double> painter_heights(bool working) const
	{
		height_painter_state state = get_height_painter_state();
		const float *source = working ? state.working_heights : state.committed_heights;
		return std::vector<double>(source, source + width * height);
	}

	int32_t width = 0, height = 0;
};

// The brush computed here in doubles: 1 within the radius, 0 beyond the
// feather, the smooth step s²(3 - 2s) between.
double falloff(const height_painter_preferences &p, double x, double y, int32_t column, int32_t row)
{
	double dx = x - column, dy = y - row;
	// A square brush measures distance as the larger of the two offsets, a circle as the straight
	// line. Offsets of 3 and 4 give 4 for the square and 5 for the circle.
	double d = p.brush_type == _brush_square ? std::max(std::fabs(dx), std::fabs(dy)) : std::hypot(dx, dy);
	// The order of these two tests keeps a feather of 0 out of the division below: a distance up
	// to the radius returns here and a greater one returns on the next line.
	if (d <= p.radius) return 1;
	if (d >= double(p.radius) + p.feather) return 0;
	// With radius 2.5 and feather 2.5, a distance of 3.75 gives s = (5 - 3.75) / 2.5 = 0.5 and a
	// result of 0.25 * 2 = 0.5.
	double s = (double(p.radius) + p.feather - d) / p.feather;
	return s * s * (3 - 2 * s);
}

// The smoothing filter computed here: a weighted mean of the heights around (column, row), with
// weights falling from 1 at the centre to 0 at distance rho. The radius must be at least 1, since
// a smaller one leaves no kernel and divides 0 by 0.
double smoothed(
	const std::vector<double> &heights, int32_t width, int32_t height, double rho, int32_t column, int32_t row)
{
	// The kernel is k by k points with its centre at m. A rho of 3 gives k = 5 and m = 2, and 4.5
	// gives k = 7 and m = 3.
	int32_t k = 2 * int32_t(rho) - 1, m = k / 2;
	double sum = 0, total = 0;
	for (int32_t i = 0; i < k; ++i)
	{
		for (int32_t j = 0; j < k; ++j)
		{
			double d = std::hypot(i - m, j - m), weight = 0;
			// The same smooth step as the brush, over (rho - d) / rho. With rho 3 a point at
			// distance 2 has s = 1/3 and weighs 7/27, about 0.26.
			if (d < rho) weight = std::pow((rho - d) / rho, 2) * (3 - 2 * (rho - d) / rho);
			int32_t r = row - m + i, c = column - m + j;
			// A point off the mesh adds to neither sum, so near an edge the mean is taken over the
			// points that exist instead of being pulled towards zero.
			if (r < 0 || r >= height || c < 0 || c >= width) continue;
			sum += weight * heights[size_t(r * width + c)];
			total += weight;
		}
	}
	return sum / total;
}

// One brush setting with the place it is used. The value and parameter mean what preferences_with
// makes of them for the tool and filter, lower reverses the raise and flatten tools, and x and y
// are the brush centre in cells.
struct brush_case
{
	const char *name;
	int16_t tool, filter, brush;
	float radius, feather, value, parameter;
	bool lower;
	float x, y;
};

// These are the ticks the painter should count for the strokes at 500 and 503 in the test below,
// one for the first step and 503 - 500 = 3 for the next. Changing either stroke's tick means
// changing this list.
const int32_t step_ticks[] = {1, 3};

const brush_case brush_cases[] = {
	{"raise circle", _height_painter_raise_tool, 0, _brush_circle, 2.5f, 2.5f, 0.2f, 0, false, 40.3f, 50.6f},
	{"lower square", _height_painter_raise_tool, 0, _brush_square, 1.5f, 3.0f, 0.2f, 0, true, 40.5f, 50.5f},
	{"raise without feather", _height_painter_raise_tool, 0, _brush_circle, 3.0f, 0.0f, 0.5f, 0, false, 70, 60},
	{"flatten to a target", _height_painter_flatten_tool, 0, _brush_circle, 3.0f, 2.0f, 1.0f, 0, false, 64.2f, 64.7f},
	{"flatten pushed away", _height_painter_flatten_tool, 0, _brush_square, 2.0f, 2.0f, 0.75f, 0, true, 30, 90},
	{"elevation adjustment", _height_painter_filter_tool, _filter_elevation_adjustment, _brush_circle, 2.0f, 3.0f, 0.2f,
		1.5f, false, 50.5f, 50.5f},
	{"absolute elevation", _height_painter_filter_tool, _filter_absolute_elevation, _brush_square, 2.0f, 2.0f, 0.3f,
		-2.0f, false, 20.2f, 20.9f},
	{"smooth", _height_painter_filter_tool, _filter_smooth, _brush_circle, 3.0f, 2.5f, 1.0f, 3.0f, false, 64.4f, 61.8f},
	{"smooth wide", _height_painter_filter_tool, _filter_smooth, _brush_circle, 2.0f, 1.0f, 0.25f, 4.5f, false, 30, 70},
	{"smooth at the edge", _height_painter_filter_tool, _filter_smooth, _brush_square, 2.0f, 1.0f, 1.0f, 3.0f, false,
		0.5f, 1.0f},
	{"noise", _height_painter_filter_tool, _filter_noise, _brush_circle, 2.0f, 2.0f, 0.4f, 2.5f, false, 80.5f, 40.5f},
};
}

// Lets the painter make two steps of a stroke, repeats the same arithmetic in doubles from the
// committed heights, and compares the two results point by point. The working heights are checked
// within the tolerance and the mesh's 16-bit heights exactly.
TEST_F(HeightPainterFixture, EachBrushAndFilterGivesTheHeightsComputedIndependently)
{
	for (const brush_case &one : brush_cases)
	{
		SCOPED_TRACE(one.name);
		height_painter_preferences p =
			preferences_with(one.tool, one.filter, one.brush, one.radius, one.feather, one.value, one.parameter);
		// A fresh painter: the committed heights are the mesh's.
		set_current_mesh_tool(_mesh_tool_height_painter);
		set_height_painter_preferences(&p);
		// Read before the first stroke, because these heights are both the start of the expected
		// result and the base that the filters blend with.
		std::vector<double> committed = painter_heights(false);
		std::vector<double> expected = committed, weights(committed.size(), 0.0);
		std::srand(17);
		// The first step counts one tick, the second three.
		height_painter_stroke(one.lower, one.x, one.y, 500);
		height_painter_stroke(one.lower, one.x, one.y, 503);
		height_painter_end_stroke();

		// The same seed again, so the noise case draws the numbers the painter drew. That holds
		// only while the loops below go row by row and draw once in each step for a point the
		// brush has reached.
		std::srand(17);
		for (int32_t ticks : step_ticks)
		{
			for (int32_t row = 0; row < height; ++row)
			{
				for (int32_t column = 0; column < width; ++column)
				{
					size_t i = size_t(row * width + column);
					// The step covers trunc(v - R + 1) up to trunc(v + R + 1).
					double reach = double(p.radius) + p.feather;
					// A centre of 40.3 with a reach of 5 covers columns 36 to 45. The bounds
					// matter most without feather: at centre 70 and reach 3 they give columns 68
					// to 73, so column 67 stays out although falloff would return 1 for it.
					if (row < std::trunc(one.y - reach + 1) || row >= std::trunc(one.y + reach + 1) ||
						column < std::trunc(one.x - reach + 1) || column >= std::trunc(one.x + reach + 1))
						continue;
					double f = falloff(p, one.x, one.y, column, row);
					double &h = expected[i];
					if (one.tool == _height_painter_raise_tool)
					{
						// Raising adds up from step to step. At a rate of 0.2, a point under the
						// full brush rises 0.2 in the first step and 0.6 in the second, 0.8 in
						// all.
						h += f * ticks * p.raise_rate * (one.lower ? -1 : 1);
					}
					else if (one.tool == _height_painter_flatten_tool)
					{
						// When lowering, a is negative, so the same two branches move a height
						// away from the target instead of towards it. The max and min stop an
						// approaching height at the target, and a height exactly on it stays there
						// in both directions.
						double a = ticks * p.raise_rate * (one.lower ? -1 : 1), e = p.elevation;
						if (h > e)
							h = std::max(e, h - f * a);
						else if (h < e)
							h = std::min(e, h + f * a);
					}
					else
					{
						double &w = weights[i];
						// The weight grows with the ticks but stops at the brush's own strength at
						// that point, and the outer max keeps it from sinking. At a rate of 0.2
						// under the full brush it is 0.2 after the first step and 0.8 after the
						// second.
						if (f > 0 && w < 1) w = std::max(w, std::min(f, w + f * ticks * p.filter_effect_rate));
					}
				}
			}
			// Raise and flatten have already changed the expected heights in place. A filter has
			// only gathered weights so far and needs the pass below to turn them into heights.
			if (one.tool != _height_painter_filter_tool) continue;
			// The filter starts from the committed heights in every step.
			for (int32_t row = 0; row < height; ++row)
			{
				for (int32_t column = 0; column < width; ++column)
				{
					size_t i = size_t(row * width + column);
					double h = committed[i], w = weights[i], filtered = h;
					// A point the brush never reached keeps its height.
					if (w == 0) continue;
					switch (one.filter)
					{
					case _filter_elevation_adjustment: filtered = h + one.parameter; break;
					case _filter_absolute_elevation: filtered = one.parameter; break;
					case _filter_smooth:
						filtered = smoothed(committed, width, height, one.parameter, column, row);
						break;
					// The draw is scaled to 0 through 1, so noise only moves a height towards the
					// side of its parameter's sign. The points skipped above take no draw, which
					// keeps the sequence in step with the painter's.
					default: filtered = h + one.parameter * (std::rand() % 32768) / 32767.0; break;
					}
					// The weight mixes the filtered height with the committed one. An adjustment
					// of 1.5 at weight 0.8 ends 1.2 above the start, and a second step replaces
					// the first step's result instead of adding to it.
					expected[i] = filtered * w + (1 - w) * h;
				}
			}
		}

		std::vector<double> working = painter_heights(true);
		std::vector<int16_t> mesh = mesh_heights();
		int32_t changed = 0;
		for (int32_t row = 0; row < height; ++row)
		{
			for (int32_t column = 0; column < width; ++column)
			{
				size_t i = size_t(row * width + column);
				ASSERT_NEAR(working[i], expected[i], TOLERANCE) << column << "," << row;
				// The last row and column are left out because the painter changes its working
				// heights there but does not write them to the mesh.
				if (row < height - 1 && column < width - 1)
				{
					// The mesh is compared with the painter's own working height, not with the
					// expected double. A difference within the tolerance could otherwise fall on
					// the other side of a rounding step and fail the exact comparison.
					ASSERT_EQ(mesh[i], height_painter_mesh_height(float(working[i]))) << column << "," << row;
				}
				// Counts the points the case really moves, so a brush that does nothing cannot
				// pass by agreeing with an expectation that does nothing either.
				changed += std::fabs(expected[i] - committed[i]) > TOLERANCE;
			}
		}
		EXPECT_GT(changed, 0) << "the case must change some heights";
	}
}

// Undo is a single step that swaps back and forth. The state is 0 with nothing to undo, 1 when the
// next call undoes and 2 when it redoes. The 40 steps form one stroke, so one call takes them all
// back.
TEST_F(HeightPainterFixture, AStrokeThenUndoRestoresTheExactHeightsAndRedoBringsThemBack)
{
	std::vector<int16_t> before = mesh_heights();
	height_painter_preferences p = preferences_with(_height_painter_raise_tool, 0, _brush_circle, 4, 3, 0.3f, 0);
	set_height_painter_preferences(&p);
	EXPECT_EQ(height_painter_undo_state(), 0);
	for (int32_t step = 0; step < 40; ++step)
		height_painter_stroke(false, 30.0f + step, 40.0f + step * 0.5f, 100 + step);
	height_painter_end_stroke();
	std::vector<int16_t> painted = mesh_heights();
	ASSERT_NE(painted, before);
	EXPECT_EQ(height_painter_undo_state(), 1);

	height_painter_undo();
	EXPECT_EQ(height_painter_undo_state(), 2);
	EXPECT_EQ(mesh_heights(), before);
	height_painter_undo();
	EXPECT_EQ(height_painter_undo_state(), 1);
	EXPECT_EQ(mesh_heights(), painted);
}

// Painting updates normals, flags and level of detail data only as it goes, and this test holds
// the result against a computation over the whole mesh.
TEST_F(HeightPainterFixture, TheCellsAroundPaintedHeightsMatchAFreshComputation)
{
	// Brings the level of detail data and media terrain types up to date before painting.
	// Otherwise a difference the sample map already had would be counted against the painter.
	ASSERT_TRUE(rebuild_mesh_lod_data());
	update_all_media_terrain_types();
	height_painter_preferences p = preferences_with(_height_painter_raise_tool, 0, _brush_square, 6, 4, 2.0f, 0);
	set_height_painter_preferences(&p);
	for (int32_t step = 0; step < 10; ++step) height_painter_stroke(step & 1, 50.0f + step, 60, 200 + step);
	height_painter_end_stroke();
	// Copied out because the full computation below writes into the same cells. Alternate steps
	// raise and lower, so the copy holds the result of edits in both directions.
	std::vector<mesh_cell> edited(get_mesh_cells(), get_mesh_cells() + width * height);
	int32_t words;
	uint16_t *lod = get_mesh_lod_data(&words);
	std::vector<uint16_t> edited_lod(lod, lod + words);

	update_mesh_cell_normals(0, 0, width, height);
	update_all_media_terrain_types();
	ASSERT_TRUE(rebuild_mesh_lod_data());
	for (size_t i = 0; i < edited.size(); ++i)
	{
		ASSERT_EQ(edited[i].normals, get_mesh_cells()[i].normals) << "cell " << i;
		ASSERT_EQ(edited[i].flags, get_mesh_cells()[i].flags) << "cell " << i;
	}
	// The data is asked for again after the rebuild, with its length, so nothing here relies on
	// the earlier pointer still being good.
	lod = get_mesh_lod_data(&words);
	EXPECT_EQ(edited_lod, std::vector<uint16_t>(lod, lod + words));
}

TEST_F(HeightPainterFixture, StepsInOneTickChangeNothingAndAClickChangesTheMesh)
{
	height_painter_preferences p = preferences_with(_height_painter_raise_tool, 0, _brush_circle, 2, 1, 0.5f, 0);
	set_height_painter_preferences(&p);
	std::vector<int16_t> before = mesh_heights();
	// A press and release within one tick: the first step counts one tick.
	height_painter_stroke(false, 60, 60, 300);
	std::vector<int16_t> clicked = mesh_heights();
	EXPECT_NE(clicked, before);
	// The point under the centre has full strength, so one tick at a rate of 0.5 lifts it by 0.5,
	// which is 256 stored units. The division by 512 turns the stored height into the painter's
	// scale.
	EXPECT_EQ(clicked[size_t(60 * width + 60)],
		height_painter_mesh_height(float(before[size_t(60 * width + 60)]) / 512 + 0.5f));
	height_painter_stroke(false, 60, 60, 300);
	// Moving the brush makes no difference: no tick has passed since the last step, so the new
	// place gets nothing either.
	height_painter_stroke(false, 61, 60, 300);
	EXPECT_EQ(mesh_heights(), clicked);
	height_painter_end_stroke();
}

TEST_F(HeightPainterFixture, TheLastRowAndColumnNeverChange)
{
	std::vector<int16_t> before = mesh_heights();
	height_painter_preferences p = preferences_with(_height_painter_raise_tool, 0, _brush_square, 6, 2, 1.0f, 0);
	set_height_painter_preferences(&p);
	// The centres lie on or beyond the last row and column, with a brush wide enough to cover both
	// them and the points inside.
	const float corners[][2] = {{float(width) - 0.5f, float(height) - 0.5f}, {float(width), 10}, {10, float(height)}};
	int32_t tick = 400;
	for (const auto &corner : corners) height_painter_stroke(false, corner[0], corner[1], tick += 5);
	height_painter_end_stroke();
	std::vector<int16_t> after = mesh_heights();
	for (int32_t i = 0; i < width; ++i)
		EXPECT_EQ(after[size_t((height - 1) * width + i)], before[size_t((height - 1) * width + i)]) << i;
	for (int32_t i = 0; i < height; ++i)
		EXPECT_EQ(after[size_t(i * width + width - 1)], before[size_t(i * width + width - 1)]) << i;
	// The neighbour just inside the corner must change, which shows that the brush did reach the
	// edge and the rows above were not spared by a miss.
	EXPECT_NE(after[size_t((height - 2) * width + width - 2)], before[size_t((height - 2) * width + width - 2)]);
}

TEST_F(HeightPainterFixture, AStrokeWithinASecondJoinsTheUndoStepAndALaterOneCommitsIt)
{
	std::vector<int16_t> before = mesh_heights();
	height_painter_preferences p = preferences_with(_height_painter_raise_tool, 0, _brush_circle, 3, 1, 0.5f, 0);
	set_height_painter_preferences(&p);
	struct join_case
	{
		const char *name;
		int32_t gap;
		bool joined;
	};
	// The two gaps sit on either side of the limit: exactly PAINTER_JOIN_TICKS still joins, and
	// one tick more does not.
	const join_case cases[] = {
		{"within the window", PAINTER_JOIN_TICKS, true}, {"after it", PAINTER_JOIN_TICKS + 1, false}};
	int32_t tick = 1000;
	for (const join_case &one : cases)
	{
		SCOPED_TRACE(one.name);
		std::vector<int16_t> start = mesh_heights();
		height_painter_stroke(false, 40, 40, tick);
		height_painter_end_stroke();
		std::vector<int16_t> first = mesh_heights();
		height_painter_stroke(false, 44, 44, tick + one.gap);
		height_painter_end_stroke();
		height_painter_undo();
		// A joined stroke is undone with the one before it.
		EXPECT_EQ(mesh_heights(), one.joined ? start : first);
		// The second call redoes what the first took back, so the painted heights remain on the
		// mesh for the next case and for the final comparison.
		height_painter_undo();
		tick += 1000;
	}
	EXPECT_NE(mesh_heights(), before);
}

// Both strokes fall in tick 600, close enough to join. The undo must still return to the raised
// heights and not to the untouched map, which shows that the change of preferences committed the
// first stroke.
TEST_F(HeightPainterFixture, ChangingPreferencesWithTheFilterToolStartsANewUndoStepAtOnce)
{
	height_painter_preferences p = preferences_with(_height_painter_raise_tool, 0, _brush_circle, 3, 1, 0.5f, 0);
	set_height_painter_preferences(&p);
	height_painter_stroke(false, 40, 40, 600);
	height_painter_end_stroke();
	std::vector<int16_t> raised = mesh_heights();
	p = preferences_with(_height_painter_filter_tool, _filter_absolute_elevation, _brush_circle, 3, 1, 1.0f, 3.0f);
	set_height_painter_preferences(&p);
	height_painter_stroke(false, 40, 40, 600);
	height_painter_end_stroke();
	height_painter_undo();
	EXPECT_EQ(mesh_heights(), raised);
}

TEST_F(HeightPainterFixture, PreferencesAreIgnoredWhilePainting)
{
	height_painter_preferences p = preferences_with(_height_painter_raise_tool, 0, _brush_circle, 3, 1, 0.5f, 0);
	set_height_painter_preferences(&p);
	height_painter_stroke(false, 40, 40, 700);
	height_painter_preferences other = p;
	other.radius = 9;
	// Set in the middle of a stroke, so the radius of 9 must not show. The same block is accepted
	// once the stroke has ended.
	set_height_painter_preferences(&other);
	height_painter_preferences now;
	get_height_painter_preferences(&now);
	EXPECT_EQ(now.radius, 3.0f);
	height_painter_end_stroke();
	set_height_painter_preferences(&other);
	get_height_painter_preferences(&now);
	EXPECT_EQ(now.radius, 9.0f);
}

TEST_F(HeightPainterFixture, WrittenHeightsAreHeldToThe16BitRange)
{
	struct range_case
	{
		const char *name;
		float target;
		int16_t expected;
	};
	// At 512 units to 1.0, a target of 100 would be 51200 and is held at 32767, -100 is held at
	// -32768, and 10 fits as 5120. A rate of 1.0 gives the centre full weight in a single tick, so
	// the target is reached at once.
	const range_case cases[] = {{"above", 100.0f, INT16_MAX}, {"below", -100.0f, INT16_MIN}, {"inside", 10.0f, 5120}};
	int32_t tick = 800;
	for (const range_case &one : cases)
	{
		SCOPED_TRACE(one.name);
		height_painter_preferences p = preferences_with(
			_height_painter_filter_tool, _filter_absolute_elevation, _brush_circle, 2, 0, 1.0f, one.target);
		set_height_painter_preferences(&p);
		height_painter_stroke(false, 50, 50, tick += 100);
		height_painter_end_stroke();
		EXPECT_EQ(get_mesh_cell(50, 50)->height, one.expected);
	}
}

TEST_F(HeightPainterFixture, BadBlocksGiveTheDefaultsAndHugeValuesAreHeld)
{
	height_painter_preferences defaults;
	default_height_painter_preferences(&defaults);
	struct block_case
	{
		const char *name;
		void (*change)(height_painter_preferences *p);
		bool valid;
		float radius, feather, smoothing_radius;
	};
	// Two kinds of input are told apart. An unknown choice, a radius of 0, a negative feather or a
	// value that is not finite rejects the whole block in favour of the defaults, while a finite
	// but extreme size is accepted and only that field is held to its limit.
	const block_case cases[] = {
		{"brush type 2", [](height_painter_preferences *p) { p->brush_type = 2; }, false, 2.5f, 2.5f, 3},
		{"tool 3", [](height_painter_preferences *p) { p->tool = 3; }, false, 2.5f, 2.5f, 3},
		{"filter -1", [](height_painter_preferences *p) { p->filter = -1; }, false, 2.5f, 2.5f, 3},
		{"radius 0", [](height_painter_preferences *p) { p->radius = 0; }, false, 2.5f, 2.5f, 3},
		{"feather below 0", [](height_painter_preferences *p) { p->feather = -1; }, false, 2.5f, 2.5f, 3},
		{"radius not a number", [](height_painter_preferences *p) { p->radius = NAN; }, false, 2.5f, 2.5f, 3},
		{"infinite feather", [](height_painter_preferences *p) { p->feather = INFINITY; }, false, 2.5f, 2.5f, 3},
		{"infinite noise", [](height_painter_preferences *p) { p->noise = -INFINITY; }, false, 2.5f, 2.5f, 3},
		{"huge radius", [](height_painter_preferences *p) { p->radius = 3e38f; }, true,
			float(MAXIMUM_PAINTER_BRUSH_EXTENT), 2.5f, 3},
		{"huge feather", [](height_painter_preferences *p) { p->feather = 1e9f; }, true, 2.5f,
			float(MAXIMUM_PAINTER_BRUSH_EXTENT), 3},
		{"small smoothing radius", [](height_painter_preferences *p) { p->smoothing_radius = 0.25f; }, true, 2.5f, 2.5f,
			float(MINIMUM_SMOOTHING_RADIUS)},
		{"huge smoothing radius", [](height_painter_preferences *p) { p->smoothing_radius = 5e6f; }, true, 2.5f, 2.5f,
			float(MAXIMUM_SMOOTHING_RADIUS)},
	};
	for (const block_case &one : cases)
	{
		SCOPED_TRACE(one.name);
		height_painter_preferences p = defaults;
		// A marker that differs from the default of 1. If it reads 0 afterwards the block was
		// taken, and if it reads 1 the block was replaced as a whole.
		p.join_strokes = 0;
		one.change(&p);
		EXPECT_EQ(height_painter_preferences_are_valid(&p), one.valid);
		set_height_painter_preferences(&p);
		height_painter_preferences now;
		get_height_painter_preferences(&now);
		EXPECT_EQ(now.join_strokes, one.valid ? 0 : 1);
		EXPECT_EQ(now.radius, one.radius);
		EXPECT_EQ(now.feather, one.feather);
		EXPECT_EQ(now.smoothing_radius, one.smoothing_radius);
		// Whatever came in, a step paints inside the map.
		height_painter_stroke(false, 64, 64, 2000);
		height_painter_end_stroke();
	}
	set_height_painter_preferences(nullptr);
	height_painter_preferences now;
	get_height_painter_preferences(&now);
	EXPECT_EQ(std::memcmp(&now, &defaults, sizeof(now)), 0);
}

TEST_F(HeightPainterFixture, ASmoothingRadiusBelowOneSmoothsNothingAway)
{
	std::vector<int16_t> before = mesh_heights();
	height_painter_preferences p =
		preferences_with(_height_painter_filter_tool, _filter_smooth, _brush_circle, 3, 1, 1.0f, 3.0f);
	// Replaces the 3.0 passed above. By the arithmetic of smoothed, 0.5 would truncate to 0 and
	// leave a kernel without points, whereas a radius of 1 gives a kernel of one.
	p.smoothing_radius = 0.5f;
	// Straight into the painter, as a damaged tag would.
	set_height_painter_preferences(&p);
	height_painter_stroke(false, 64, 64, 900);
	height_painter_end_stroke();
	// Held at one cell, the kernel is the point alone: each height blends
	// with itself and stays within the rounding of one unit.
	std::vector<int16_t> after = mesh_heights();
	for (size_t i = 0; i < after.size(); ++i) ASSERT_NEAR(after[i], before[i], 1) << i;
}

namespace
{
// One key press. The before function edits the defaults to make the starting block, and expected
// edits a copy of that block to make the result; a null in either place means no edit.
struct key_case
{
	const char *name;
	uint8_t key;
	void (*before)(height_painter_preferences *p);
	void (*expected)(height_painter_preferences *p);
	const char *message; // null: nothing printed, nothing changed
};

// The cases cover plain steps and their limits. Feather 0.1 goes down to 0 and not below, noise
// 0.3 less a step stops at 0.25, and an adjustment of 0.25 goes straight to -0.25 because zero is
// skipped. F7 goes round from raise to flatten to filter and back to raise.
const key_case key_cases[] = {
	{"F1 chooses the adjustment filter", 0x70, nullptr,
		[](height_painter_preferences *p) { p->tool = 2, p->filter = 0; }, "Filter Tool: Elevation Adjustment"},
	{"F3 chooses smoothing", 0x72, nullptr, [](height_painter_preferences *p) { p->tool = 2, p->filter = 2; },
		"Filter Tool: Smooth"},
	{"F4 when noise is already chosen", 0x73, [](height_painter_preferences *p) { p->tool = 2, p->filter = 3; },
		nullptr, nullptr},
	{"F7 after raise", 0x76, nullptr, [](height_painter_preferences *p) { p->tool = 1; }, "Flatten Tool"},
	{"F7 after filter", 0x76, [](height_painter_preferences *p) { p->tool = 2; },
		[](height_painter_preferences *p) { p->tool = 0; }, "Raise Tool"},
	{"F7 after flatten", 0x76, [](height_painter_preferences *p) { p->tool = 1, p->filter = 1; },
		[](height_painter_preferences *p) { p->tool = 2; }, "Filter Tool: Absolute Elevation"},
	{"F8", 0x77, nullptr, [](height_painter_preferences *p) { p->brush_type = 1; }, "Square Brush"},
	{"F9", 0x78, nullptr, [](height_painter_preferences *p) { p->radius = 2.25f; }, "Decreased brush radius to 2.250"},
	{"F9 at the smallest radius", 0x78, [](height_painter_preferences *p) { p->radius = 0.25f; }, nullptr, nullptr},
	{"F10", 0x79, nullptr, [](height_painter_preferences *p) { p->radius = 2.75f; }, "Increased brush radius to 2.750"},
	{"F11 to no feather", 0x7A, [](height_painter_preferences *p) { p->feather = 0.1f; },
		[](height_painter_preferences *p) { p->feather = 0; }, "Decreased brush feather to 0.000"},
	{"F11 without feather", 0x7A, [](height_painter_preferences *p) { p->feather = 0; }, nullptr, nullptr},
	{"F12", 0x7B, nullptr, [](height_painter_preferences *p) { p->feather = 2.75f; },
		"Increased brush feather to 2.750"},
	{"raising the rate skips zero", 61, [](height_painter_preferences *p) { p->raise_rate = -1.0f / 120; },
		[](height_painter_preferences *p) { p->raise_rate = 1.0f / 120; }, "Increased raise rate to 0.008"},
	{"Page Down lowers the elevation", 0x22, [](height_painter_preferences *p) { p->tool = 1; },
		[](height_painter_preferences *p) { p->elevation = -0.25f; }, "Decreased elevation to -0.250"},
	{"the filter rate stops at a thirtieth", 45,
		[](height_painter_preferences *p) { p->tool = 2, p->filter_effect_rate = 1.0f / 30; }, nullptr, nullptr},
	{"the filter rate rises", 0x21, [](height_painter_preferences *p) { p->tool = 2; },
		[](height_painter_preferences *p) { p->filter_effect_rate = 1.0f + 1.0f / 30; },
		"Increased filter effect rate to 1.033"},
	{"the adjustment skips zero", 219, [](height_painter_preferences *p) { p->elevation_adjustment = 0.25f; },
		[](height_painter_preferences *p) { p->elevation_adjustment = -0.25f; },
		"Decreased elevation adjustment to -0.250"},
	{"the smoothing radius stops at 2", 219,
		[](height_painter_preferences *p) { p->filter = 2, p->smoothing_radius = 2; }, nullptr, nullptr},
	{"the smoothing radius rises", 221, [](height_painter_preferences *p) { p->filter = 2; },
		[](height_painter_preferences *p) { p->smoothing_radius = 3.25f; }, "Increased smoothing radius to 3.250"},
	{"the noise stops at a quarter", 219, [](height_painter_preferences *p) { p->filter = 3, p->noise = 0.3f; },
		[](height_painter_preferences *p) { p->noise = 0.25f; }, "Decreased noise to 0.250"},
	{"absolute elevation rises", 221, [](height_painter_preferences *p) { p->filter = 1; },
		[](height_painter_preferences *p) { p->absolute_elevation = 0.25f; }, "Increased absolute elevation to 0.250"},
};
}

TEST_F(HeightPainterFixture, KeysChangeTheSettingsThroughTheEditorPreferencesAndSaySo)
{
	ASSERT_TRUE(load_scarwick_preferences());
	for (const key_case &one : key_cases)
	{
		SCOPED_TRACE(one.name);
		height_painter_preferences start;
		default_height_painter_preferences(&start);
		if (one.before) one.before(&start);
		// The starting block goes into both the editor's record and the painter, since the test
		// later expects the key to leave the two equal.
		get_scarwick_preferences()->height_painter = start;
		set_height_painter_preferences(&start);
		// Puts a known line at the front of the console. A key that should print nothing must
		// leave it there, and a key with a message must push it back.
		console_printf(true, "before");
		height_painter_key(one.key, one.key);

		height_painter_preferences expected = start;
		if (one.expected) one.expected(&expected);
		height_painter_preferences now;
		get_height_painter_preferences(&now);
		// The blocks are compared byte for byte, so the table's expected floats have to come out
		// exactly as the painter computes them, as with 1.0f + 1.0f / 30.
		EXPECT_EQ(std::memcmp(&now, &expected, sizeof(now)), 0);
		EXPECT_EQ(std::memcmp(&get_scarwick_preferences()->height_painter, &expected, sizeof(now)), 0);
		ASSERT_GT(get_console_line_count(), 0);
		// The console ends each line with a carriage return.
		EXPECT_EQ(std::string(get_console_line_text(0)), std::string(one.message ? one.message : "before") + "\r");
	}
	dispose_preferences(get_scarwick_preferences_definition());
}

TEST_F(HeightPainterFixture, DeleteUndoesAndLeavingTheToolLosesTheUndo)
{
	std::vector<int16_t> before = mesh_heights();
	height_painter_stroke(false, 50, 50, 100);
	height_painter_end_stroke();
	std::vector<int16_t> painted = mesh_heights();
	height_painter_key(0x2E, 0x2E);
	EXPECT_EQ(mesh_heights(), before);
	height_painter_key(0x2E, 0x2E);
	EXPECT_EQ(mesh_heights(), painted);
	set_current_mesh_tool(_mesh_tool_preview);
	EXPECT_FALSE(height_painter_is_active());
	set_current_mesh_tool(_mesh_tool_height_painter);
	// Choosing the tool again starts from the mesh as it stands. The painted heights stay, there
	// is nothing left to undo, and the undo call below must have no effect.
	EXPECT_EQ(height_painter_undo_state(), 0);
	height_painter_undo();
	EXPECT_EQ(mesh_heights(), painted);
}

TEST_F(HeightPainterFixture, PainterPreferencesRoundTripThroughTheScarwickRecord)
{
	ASSERT_TRUE(load_scarwick_preferences());
	height_painter_key(0x72, 0x72); // F3: smoothing
	height_painter_key(0x7B, 0x7B); // F12: feather 2.75
	height_painter_key(221, 221); // ']': smoothing radius 3.25
	height_painter_preferences shown;
	get_height_painter_preferences(&shown);
	save_scarwick_preferences();

	// The tool is left before the record is loaded and chosen again after it, so the settings read
	// back come from the stored record and not from a painter that was still active.
	set_current_mesh_tool(_mesh_tool_preview);
	ASSERT_TRUE(load_scarwick_preferences());
	set_current_mesh_tool(_mesh_tool_height_painter);
	height_painter_preferences loaded;
	get_height_painter_preferences(&loaded);
	EXPECT_EQ(std::memcmp(&loaded, &shown, sizeof(loaded)), 0);
	EXPECT_EQ(loaded.tool, _height_painter_filter_tool);
	EXPECT_EQ(loaded.filter, _filter_smooth);
	EXPECT_EQ(loaded.feather, 2.75f);
	EXPECT_EQ(loaded.smoothing_radius, 3.25f);

	// A stored record with a radius no map could hold: the painter holds it.
	get_scarwick_preferences()->height_painter.radius = 1e30f;
	apply_scarwick_preferences();
	get_height_painter_preferences(&loaded);
	EXPECT_EQ(loaded.radius, float(MAXIMUM_PAINTER_BRUSH_EXTENT));
	height_painter_stroke(false, 64, 64, 5000);
	height_painter_end_stroke();
	dispose_preferences(get_scarwick_preferences_definition());
}

TEST(PainterBrushBounds, TheRectangleIsKeptToTheMeshBeforeAnyConversion)
{
	struct bounds_case
	{
		const char *name;
		float x, y, reach;
		bool found;
		rectangle2d expected;
	};
	// The expected values are top, left, bottom and right, with the last two exclusive. For x
	// 10.5, y 20.25 and reach 2, the columns run from 9 up to 13 and the rows from 19 up to 23. A
	// huge reach gives the whole mesh of 32 by 64. Converting such floats to integers before
	// limiting them would be undefined.
	const bounds_case cases[] = {
		{"inside", 10.5f, 20.25f, 2.0f, true, {19, 9, 23, 13}},
		{"at the corner", 0, 0, 1.0f, true, {0, 0, 2, 2}},
		{"huge reach", 5, 5, 3e38f, true, {0, 0, 64, 32}},
		{"far off the map", 1e9f, 5, 3.0f, false, {}},
		{"not a number", NAN, 5, 3.0f, false, {}},
	};
	for (const bounds_case &one : cases)
	{
		SCOPED_TRACE(one.name);
		rectangle2d bounds = {};
		EXPECT_EQ(get_painter_brush_bounds(one.x, one.y, one.reach, 32, 64, &bounds), one.found);
		if (!one.found) continue;
		EXPECT_EQ(bounds.top, one.expected.top);
		EXPECT_EQ(bounds.left, one.expected.left);
		EXPECT_EQ(bounds.bottom, one.expected.bottom);
		EXPECT_EQ(bounds.right, one.expected.right);
	}
}

TEST(PainterBrushOutline, CirclesAndSquaresHaveAtLeast16SegmentsAndClose)
{
	// This test does not start the engine through a fixture, so it builds the trigonometry tables
	// itself before asking for circles.
	build_trig_tables();
	struct outline_case
	{
		const char *name;
		int16_t brush;
		int32_t radius;
		int32_t per_line, lines;
	};
	// 6r / 512 segments for a circle, 2r / 512 per side of a square, at least 16.
	const outline_case cases[] = {
		{"small circle", _brush_circle, 512, 17, 1},
		{"large circle", _brush_circle, 5120, 61, 1},
		{"small square", _brush_square, 1280, 17, 4},
		{"large square", _brush_square, 10240, 41, 4},
	};
	for (const outline_case &one : cases)
	{
		SCOPED_TRACE(one.name);
		std::vector<world_point2d> points(1000);
		world_point2d centre = {10000, 20000};
		int32_t per_line = 0;
		int32_t count =
			get_painter_brush_outline(&centre, one.brush, one.radius, points.data(), int32_t(points.size()), &per_line);
		EXPECT_EQ(per_line, one.per_line);
		ASSERT_EQ(count, one.per_line * one.lines);
		for (int32_t i = 0; i < count; ++i)
		{
			int64_t dx = points[size_t(i)].x - centre.x, dy = points[size_t(i)].y - centre.y;
			// A point on a square's side has its larger offset exactly equal to the radius. Circle
			// points are rounded to whole units, so they are allowed 0.2 percent of the radius and
			// one unit more.
			if (one.brush == _brush_square)
				EXPECT_EQ(std::max(std::abs(dx), std::abs(dy)), one.radius) << i;
			else
				EXPECT_NEAR(std::hypot(double(dx), double(dy)), one.radius, one.radius * 0.002 + 1) << i;
		}
		if (one.brush == _brush_circle)
		{
			// The circle is one line that must end on its first point, otherwise a gap would show
			// in the drawn outline.
			EXPECT_EQ(points[0].x, points[size_t(count - 1)].x);
			EXPECT_EQ(points[0].y, points[size_t(count - 1)].y);
		}
	}
}

TEST_F(HeightPainterFixture, TheBrushIsOutlinedInYellowWhereThePointerMeetsTheGround)
{
	// Full red and green with no blue in 5-5-5, since 0x7FE0 sets the upper two groups of five
	// bits.
	const uint16_t yellow = 0x7FE0;
	// A frame has to be drawn first, because the search for a ground point looks through the
	// triangles of the last frame.
	render_frame();
	int16_t x = 0, y = 0;
	ASSERT_TRUE(find_open_ground_point(&x, &y));
	struct pointer_case
	{
		const char *name;
		int16_t tool;
		int16_t x = 0, y = 0;
		bool outlined;
	};
	// The ground point is used with both painters, which must show the outline, and with another
	// tool, which must not. The pointer far off the view meets no ground and gives no outline even
	// with the height painter.
	const pointer_case cases[] = {
		{"height painter over the ground", _mesh_tool_height_painter, x, y, true},
		{"terrain painter over the ground", _mesh_tool_terrain_painting, x, y, true},
		{"pointer off the view", _mesh_tool_height_painter, -2000, -2000, false},
		{"another tool", _mesh_tool_submesh, x, y, false},
	};
	for (const pointer_case &one : cases)
	{
		SCOPED_TRACE(one.name);
		set_current_mesh_tool(one.tool);
		fake_input.x = one.x, fake_input.y = one.y;
		// This draws the frame as well as counting. The count starts at -1, so a frame that never
		// reached the window fails the check for no outline as well as the one for an outline.
		int32_t count = count_presented_pixels(yellow);
		if (one.outlined)
			EXPECT_GT(count, 20);
		else
			EXPECT_EQ(count, 0);
	}
}
