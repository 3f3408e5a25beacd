/*
 * Paints mesh heights with a round or square brush, either directly (raise, flatten) or through a
 * filter blended in by painted weights. Heights are kept as floats in cell units: committed
 * heights hold the state before the current undo step, working heights the state with it, and
 * weights the filter's strength at each point. A stroke step commits the previous step if needed,
 * changes the arrays under the brush, copies the result into the mesh and widens the stroke's
 * dirty bounds, which commit and undo rely on. The painter must be initialized before strokes,
 * keys or drawing, since they reach the shared state through an asserting accessor. Keys and the
 * preferences dialog edit a copy of the preferences and hand it over whole.
 */
#include "scarwick/mesh_tools/height_painter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cseries/cseries.h"
#include "cseries/dialog_controls.h"
#include "cseries/memory.h"
#include "engine/interface/console.h"
#include "engine/map/mesh.h"
#include "platform/platform_dialog_controls.h"
#include "scarwick/mesh_tools/mesh_utilities.h"
#include "scarwick/scarwick_shell.h"

namespace
{
// Filters: setup builds what apply needs (false: the step applies nothing),
// apply answers the filtered height of a point from its committed height,
// dispose frees what setup built. A missing procedure is skipped.
struct height_painter_filter
{
	// The bounds are the points about to be filtered. Whatever setup leaves in storage goes
	// unchanged to apply and dispose, and it stays null for a filter without setup.
	bool (*setup)(float parameter, const rectangle2d *bounds, void **storage);
	void (*dispose)(void *storage);
	float (*apply)(float parameter, float height, int32_t column, int32_t row, void *storage);
};

// Outside the stroke's dirty bounds, working heights equal committed heights and weights are zero.
// Code that writes to working heights or weights must therefore add the touched rectangle to the
// dirty bounds, or commit and undo will miss those points.
struct height_painter_globals_data
{
	height_painter_preferences preferences;
	height_painter_filter filters[NUMBER_OF_HEIGHT_PAINTER_FILTERS];
	painter_stroke stroke;
	// The size the three arrays were allocated for, not necessarily the mesh's present size;
	// match_painter_to_mesh compares the two.
	int16_t mesh_width, mesh_height;
	// The three arrays hold one float per mesh vertex, row after row. Filters read committed
	// heights, so repeating a filter within one undo step does not compound it.
	float *committed_heights;
	float *weights;
	float *working_heights;
};

// Null while no painter exists. It is set only after initialization has fully succeeded, so a
// non-null value means all three arrays are allocated.
height_painter_globals_data *hp_globals = nullptr;

// The default raise rate in cells per tick: at full falloff, twelve ticks raise a point by one
// cell.
constexpr float ONE_TWELFTH = std::bit_cast<float>(uint32_t(0x3DAAAAAB));
// Ten key steps make up the default rate of 1/12.
constexpr float RAISE_RATE_STEP = 1.0f / 120.0f;
constexpr float FILTER_EFFECT_RATE_STEP = 1.0f / 30.0f;
constexpr float VALUE_STEP = 0.25f;
constexpr float BRUSH_STEP = 0.25f;
constexpr float MINIMUM_KEYED_SMOOTHING_RADIUS = 2.0f;
// A rate or adjustment closer to zero than this takes one more step.
constexpr float NEAR_ZERO = 0.0001f;
constexpr float WORLD_UNITS_PER_CELL = float(WORLD_UNITS_PER_MESH_CELL);

const rgb_color brush_color = {0xFFFF, 0xFFFF, 0, 0};

height_painter_globals_data &painter(void)
{
	// Callers that may run without a painter must ask height_painter_is_active first.
	assertion(hp_globals);
	return *hp_globals;
}

int32_t point_index(const height_painter_globals_data &hp, int32_t column, int32_t row)
{
	return row * hp.mesh_width + column;
}

// Bounds are half-open: the right column and bottom row are not visited, and an empty rectangle
// visits nothing. The callers index the arrays without checks, so the rectangle must already lie
// inside the mesh.
template <typename visitor> void for_each_point(const rectangle2d *bounds, visitor visit)
{
	for (int32_t row = bounds->top; row < bounds->bottom; ++row)
		for (int32_t column = bounds->left; column < bounds->right; ++column) visit(column, row);
}

// Falloff of the brush at distance d: 1 inside the radius, 0 beyond the
// feather, a smooth step between.
float brush_falloff(const height_painter_preferences &preferences, float d)
{
	float radius = preferences.radius, feather = preferences.feather;
	// With no feather, one of these two tests catches every distance, so the division below never
	// has a zero divisor. For radius 2.5 and feather 2.5, a distance of 3.75 gives s = 0.5 and a
	// falloff of 0.5.
	if (d <= radius) return 1.0f;
	if (d >= radius + feather) return 0.0f;
	float s = (radius + feather - d) / feather;
	return s * s * (3 - 2 * s);
}

// The brush centre is in cell units and may lie between vertices, while column and row name a
// vertex exactly. The brush type only changes how distance is measured; the falloff curve is the
// same for both.
float point_falloff(const height_painter_preferences &preferences, float x, float y, int32_t column, int32_t row)
{
	float dx = x - float(column), dy = y - float(row);
	return brush_falloff(preferences, painter_brush_distance(preferences.brush_type, dx, dy));
}

// Filters ----------------------------------------------------------------------------

float apply_elevation_adjustment(float parameter, float height, int32_t, int32_t, void *)
{
	return height + parameter;
}

float apply_absolute_elevation(float parameter, float, int32_t, int32_t, void *)
{
	return parameter;
}

// 0 to 32767, the range noise is scaled for, whatever the library's RAND_MAX.
int32_t noise_random(void)
{
	// The C library guarantees a RAND_MAX of at least 32767, so the remainder can reach the whole
	// range.
	return std::rand() % 32768;
}

// Adds between zero and the whole parameter, so a positive noise value only raises points. A new
// number is drawn at each call, so points under the brush with a nonzero weight change again at
// each step instead of settling.
float apply_noise(float parameter, float height, int32_t, int32_t, void *)
{
	return height + parameter * float(noise_random()) / 32767.0f;
}

// A header followed by rows * columns weights in the same allocation; the one-element array only
// marks where they start. The block must be sized from the offset of weights, not from sizeof.
struct smoothing_kernel
{
	int16_t rows;
	int16_t columns;
	float total_weight;
	float weights[1];
};

bool setup_smoothing_kernel(float parameter, const rectangle2d *, void **storage)
{
	// Below one cell the kernel would have no points.
	float rho = std::clamp(parameter, float(MINIMUM_SMOOTHING_RADIUS), float(MAXIMUM_SMOOTHING_RADIUS));
	// Odd, so that the kernel has a centre point. A radius of 3 gives k = 5 and m = 2, reaching
	// two cells each way; points three cells away would have weight zero.
	int32_t k = 2 * int32_t(std::trunc(rho)) - 1, m = k / 2;
	int32_t size = int32_t(offsetof(smoothing_kernel, weights)) + k * k * int32_t(sizeof(float));
	smoothing_kernel *kernel = static_cast<smoothing_kernel *>(new_checked_pointer_here(size));
	if (!kernel) return false;
	kernel->rows = kernel->columns = int16_t(k);
	kernel->total_weight = 0;
	for (int32_t i = 0; i < k; ++i)
	{
		for (int32_t j = 0; j < k; ++j)
		{
			float d = std::sqrt(float((i - m) * (i - m) + (j - m) * (j - m)));
			float weight = 0;
			if (d < rho)
			{
				// The same smooth step as the brush's feather. With a radius of 3, the centre
				// weighs 1 and a direct neighbour has s = 2/3 and weighs about 0.741.
				float s = (rho - d) / rho;
				weight = s * s * (3 - 2 * s);
			}
			kernel->weights[i * k + j] = weight;
			kernel->total_weight += weight;
		}
	}
	*storage = kernel;
	return true;
}

void dispose_smoothing_kernel(void *storage)
{
	dispose_checked_pointer_here(storage);
}

// Averages the committed heights around a point. Reading committed rather than working heights
// makes the result independent of the order in which points are visited.
float apply_smoothing_kernel(float, float height, int32_t column, int32_t row, void *storage)
{
	const smoothing_kernel *kernel = static_cast<const smoothing_kernel *>(storage);
	const height_painter_globals_data &hp = painter();
	int32_t top = row - kernel->rows / 2, left = column - kernel->columns / 2;
	float sum = 0, total = kernel->total_weight;
	for (int32_t i = 0; i < kernel->rows; ++i)
	{
		for (int32_t j = 0; j < kernel->columns; ++j)
		{
			float weight = kernel->weights[i * kernel->columns + j];
			int32_t r = top + i, c = left + j;
			// Neighbours off the map leave both the sum and the total, so the average near an edge
			// is taken over existing points and is not pulled towards zero.
			if (r < 0 || r >= hp.mesh_height || c < 0 || c >= hp.mesh_width)
				total -= weight;
			else
				sum += weight * hp.committed_heights[point_index(hp, c, r)];
		}
	}
	return total > 0 ? sum / total : height;
}

// Indexed by the filter number in the preferences, so the order must match the filter enumeration,
// the message and name tables, and the filter values in get_height_painter_value.
constexpr height_painter_filter height_painter_filters[NUMBER_OF_HEIGHT_PAINTER_FILTERS] = {
	{nullptr, nullptr, apply_elevation_adjustment},
	{nullptr, nullptr, apply_absolute_elevation},
	{setup_smoothing_kernel, dispose_smoothing_kernel, apply_smoothing_kernel},
	{nullptr, nullptr, apply_noise},
};

// Painting ---------------------------------------------------------------------------

void paint_heights(
	height_painter_globals_data &hp, bool lower, float x, float y, int32_t ticks, const rectangle2d *bounds)
{
	const height_painter_preferences &preferences = hp.preferences;
	// The amount follows elapsed ticks, not the number of mouse reports: a rate of 1/12 over three
	// ticks moves a fully covered point by 0.25.
	float a = float(ticks) * preferences.raise_rate;
	if (lower) a = -a;
	float e = preferences.elevation;
	// Flatten moves a point towards the elevation and stops there: at elevation 2, a height of 2.1
	// with a step of 0.25 becomes 2, not 1.85. When lowering, the amount is negative, so the same
	// expressions push the point away from the elevation, and a point exactly on it stays put.
	bool flatten = preferences.tool == _height_painter_flatten_tool;
	for_each_point(bounds,
		[&](int32_t column, int32_t row)
		{
			float f = point_falloff(preferences, x, y, column, row);
			float &h = hp.working_heights[point_index(hp, column, row)];
			if (!flatten)
				h += f * a;
			else if (h > e)
				h = std::max(e, h - f * a);
			else if (h < e)
				h = std::min(e, h + f * a);
		});
}

// Changes only how strongly the filter shows at each point; apply_filter must follow to turn the
// weights into heights.
void paint_weights(
	height_painter_globals_data &hp, bool lower, float x, float y, int32_t ticks, const rectangle2d *bounds)
{
	const height_painter_preferences &preferences = hp.preferences;
	float a = float(ticks) * preferences.filter_effect_rate;
	for_each_point(bounds,
		[&](int32_t column, int32_t row)
		{
			float &w = hp.weights[point_index(hp, column, row)];
			// A weight already at its limit in this direction cannot change, so the falloff need
			// not be computed.
			if (lower ? !(w > 0) : !(w < 1)) return;
			float f = point_falloff(preferences, x, y, column, row);
			if (!(f > 0)) return;
			// Raising stops at the point's falloff, which keeps the brush's soft edge however long
			// it is held; a falloff of 0.5 never brings a weight above 0.5. Lowering has no such
			// cap and can reach zero anywhere under the brush. The outer min and max keep a weight
			// from moving the wrong way when the amount is negative, and leave a weight of 0.8
			// alone where the falloff is only 0.5.
			if (lower)
				w = std::min(w, std::max(0.0f, w - f * a));
			else
				w = std::max(w, std::min(f, w + f * a));
		});
}

// Rebuilds the working heights from the committed ones on each step instead of adding to the last
// result. Lowering a weight to zero therefore brings back the committed height exactly.
void apply_filter(height_painter_globals_data &hp, const rectangle2d *bounds)
{
	const height_painter_filter &filter = hp.filters[hp.preferences.filter];
	float parameter = *get_height_painter_value(&hp.preferences, int16_t(FIRST_FILTER_VALUE + hp.preferences.filter));
	void *storage = nullptr;
	// A failed setup leaves the working heights as they were, though the weights painted just
	// before keep their new values.
	if (filter.setup && !filter.setup(parameter, bounds, &storage)) return;
	for_each_point(bounds,
		[&](int32_t column, int32_t row)
		{
			int32_t i = point_index(hp, column, row);
			float h = hp.committed_heights[i], w = hp.weights[i];
			// Blends by weight: a committed height of 2, an elevation adjustment of 1 and a weight
			// of 0.25 give 3 * 0.25 + 0.75 * 2 = 2.25. Points without weight skip the filter call.
			hp.working_heights[i] = w != 0 ? filter.apply(parameter, h, column, row, storage) * w + (1 - w) * h : h;
		});
	if (filter.dispose) filter.dispose(storage);
}

// The heights the mesh shows in the painter's state, written over the
// rectangle. Only vertices whose height changes are written, and the cells
// around them are brought up to date in one pass.
void write_heights(const height_painter_globals_data &hp, const rectangle2d *bounds)
{
	if (hp.stroke.state == _painter_idle_state) return;
	// The state alone decides which array is shown, so it must be up to date before this call.
	// Undo and redo work this way without altering either array.
	const float *source = hp.stroke.state == _painter_undone_state ? hp.committed_heights : hp.working_heights;
	rectangle2d r = get_painter_write_rectangle(bounds, hp.mesh_width, hp.mesh_height);
	rectangle2d changed;
	clear_painter_dirty_bounds(&changed);
	for_each_point(&r,
		[&](int32_t column, int32_t row)
		{
			int16_t height = height_painter_mesh_height(source[point_index(hp, column, row)]);
			mesh_cell *cell = get_mesh_cell(column, row);
			// Compared after conversion to the mesh's integer height, so a change too small to
			// show there still accumulates in the float arrays but costs no mesh update.
			if (cell->height == height) return;
			cell->height = height;
			// Rectangles are initialized as top, left, bottom, right; this one covers the single
			// vertex.
			rectangle2d point = {int16_t(row), int16_t(column), int16_t(row + 1), int16_t(column + 1)};
			add_painter_dirty_bounds(&changed, &point);
		});
	if (!painter_dirty_bounds_are_empty(&changed))
		update_mesh_around_vertices(changed.left, changed.top, changed.right, changed.bottom);
}

void copy_over(
	float *destination, const float *source, const height_painter_globals_data &hp, const rectangle2d *bounds)
{
	for_each_point(bounds,
		[&](int32_t column, int32_t row)
		{
			int32_t i = point_index(hp, column, row);
			destination[i] = source[i];
		});
}

// Begins a new undo step: a done stroke becomes committed, an undone one is
// dropped.
void commit(height_painter_globals_data &hp)
{
	if (hp.stroke.state != _painter_done_state && hp.stroke.state != _painter_undone_state) return;
	if (painter_dirty_bounds_are_empty(&hp.stroke.dirty_bounds)) return;
	// After either copy the two height arrays agree over the dirty bounds. Clearing the weights
	// and then the bounds restores the state expected before a new step; the bounds must be
	// cleared last because the loops use them.
	if (hp.stroke.state == _painter_done_state)
		copy_over(hp.committed_heights, hp.working_heights, hp, &hp.stroke.dirty_bounds);
	else
		copy_over(hp.working_heights, hp.committed_heights, hp, &hp.stroke.dirty_bounds);
	for_each_point(
		&hp.stroke.dirty_bounds, [&](int32_t column, int32_t row) { hp.weights[point_index(hp, column, row)] = 0; });
	clear_painter_dirty_bounds(&hp.stroke.dirty_bounds);
}

// Also used when initialization stops halfway. The block was zeroed first, so arrays that were not
// allocated are null pointers here rather than garbage.
void free_painter(height_painter_globals_data *hp)
{
	if (!hp) return;
	dispose_and_clear_pointer(hp->committed_heights);
	dispose_and_clear_pointer(hp->weights);
	dispose_and_clear_pointer(hp->working_heights);
	dispose_checked_pointer_here(hp);
}

// A Mesh command that resized the map leaves the painter's arrays the wrong
// size: the painter is built again from the mesh, and its undo is lost.
void match_painter_to_mesh(void)
{
	const height_painter_globals_data &hp = painter();
	if (hp.mesh_width == get_mesh_width() && hp.mesh_height == get_mesh_height()) return;
	// Copied by value because disposing frees the block that hp refers to, and initialization
	// starts from the defaults. After this point hp must not be used.
	height_painter_preferences preferences = hp.preferences;
	dispose_height_painter();
	bool rebuilt = initialize_height_painter();
	assertion(rebuilt);
	painter().preferences = preferences;
}

// Keys ------------------------------------------------------------------------------------

const char *const filter_messages[NUMBER_OF_HEIGHT_PAINTER_FILTERS] = {"Filter Tool: Elevation Adjustment",
	"Filter Tool: Absolute Elevation", "Filter Tool: Smooth", "Filter Tool: Noise"};

// A change made by a key goes to the editor preferences' block and reaches
// the painter from there; without loaded preferences it goes straight in.
void push_preferences(const height_painter_preferences *preferences)
{
	if (scarwick_preferences *stored = get_scarwick_preferences())
	{
		stored->height_painter = *preferences;
		apply_scarwick_preferences();
	}
	else
	{
		set_height_painter_preferences(preferences);
	}
}

// One step of a value away from `value` in `direction`; `skip_zero` takes a
// second step when the first lands on zero.
float step_value(float value, float step, int direction, bool skip_zero)
{
	float result = value + float(direction) * step;
	// Keeps a rate or adjustment from stopping at zero, where the tool would do nothing: stepping
	// 0.25 down by 0.25 gives -0.25. The comparison has a tolerance because repeated float steps
	// seldom land on zero exactly.
	if (skip_zero && std::fabs(result) < NEAR_ZERO) result += float(direction) * step;
	return result;
}

// A lowered value that stops at `minimum`: nothing when it is already there.
bool lower_to(float *value, float step, float minimum)
{
	// A value already below the minimum is left as it is, not raised to it. False tells the caller
	// that nothing changed, so no message is printed and no preferences are pushed.
	if (!(*value > minimum)) return false;
	*value = std::max(minimum, *value - step);
	return true;
}

bool raise_to(float *value, float step, float maximum)
{
	if (!(*value < maximum)) return false;
	*value = std::min(maximum, *value + step);
	return true;
}

// Changes the value that belongs to the current tool. Raise rate and elevation may become
// negative, while the filter effect rate stops at one step, 1/30, and has no upper limit.
bool change_tool_value(height_painter_preferences *preferences, int direction)
{
	const char *verb = direction < 0 ? "Decreased" : "Increased";
	switch (preferences->tool)
	{
	case _height_painter_raise_tool:
		preferences->raise_rate = step_value(preferences->raise_rate, RAISE_RATE_STEP, direction, true);
		console_printf(true, "%s raise rate to %.3f", verb, preferences->raise_rate);
		return true;
	case _height_painter_flatten_tool:
		preferences->elevation = step_value(preferences->elevation, VALUE_STEP, direction, false);
		console_printf(true, "%s elevation to %.3f", verb, preferences->elevation);
		return true;
	default:
		if (direction < 0
				? !lower_to(&preferences->filter_effect_rate, FILTER_EFFECT_RATE_STEP, FILTER_EFFECT_RATE_STEP)
				: !raise_to(&preferences->filter_effect_rate, FILTER_EFFECT_RATE_STEP, HUGE_VALF))
			return false;
		console_printf(true, "%s filter effect rate to %.3f", verb, preferences->filter_effect_rate);
		return true;
	}
}

// Acts on the selected filter even while another tool is active, so a filter can be tuned before
// switching to it.
bool change_filter_value(height_painter_preferences *preferences, int direction)
{
	const char *verb = direction < 0 ? "Decreased" : "Increased";
	switch (preferences->filter)
	{
	case _filter_elevation_adjustment:
		preferences->elevation_adjustment = step_value(preferences->elevation_adjustment, VALUE_STEP, direction, true);
		console_printf(true, "%s elevation adjustment to %.3f", verb, preferences->elevation_adjustment);
		return true;
	case _filter_absolute_elevation:
		preferences->absolute_elevation = step_value(preferences->absolute_elevation, VALUE_STEP, direction, false);
		console_printf(true, "%s absolute elevation to %.3f", verb, preferences->absolute_elevation);
		return true;
	case _filter_smooth:
		// The keys stop at 2, or at the maximum going up. A smaller radius set elsewhere stays as
		// it is when lowered and can still be raised.
		if (direction < 0 ? !lower_to(&preferences->smoothing_radius, VALUE_STEP, MINIMUM_KEYED_SMOOTHING_RADIUS)
						  : !raise_to(&preferences->smoothing_radius, VALUE_STEP, float(MAXIMUM_SMOOTHING_RADIUS)))
			return false;
		console_printf(true, "%s smoothing radius to %.3f", verb, preferences->smoothing_radius);
		return true;
	default:
		if (direction < 0 ? !lower_to(&preferences->noise, VALUE_STEP, VALUE_STEP)
						  : !raise_to(&preferences->noise, VALUE_STEP, HUGE_VALF))
			return false;
		console_printf(true, "%s noise to %.3f", verb, preferences->noise);
		return true;
	}
}

// Also switches to the filter tool. Choosing the filter already in use reports no change, which
// avoids pushing the same preferences again.
bool select_filter(height_painter_preferences *preferences, int16_t filter)
{
	if (preferences->tool == _height_painter_filter_tool && preferences->filter == filter) return false;
	preferences->tool = _height_painter_filter_tool;
	preferences->filter = filter;
	console_printf(true, "%s", filter_messages[filter]);
	return true;
}

bool next_tool(height_painter_preferences *preferences)
{
	// Wraps from the last tool to the first. The filter selection is kept, so coming back to the
	// filter tool resumes the same filter.
	preferences->tool = int16_t((preferences->tool + 1) % NUMBER_OF_HEIGHT_PAINTER_TOOLS);
	if (preferences->tool == _height_painter_raise_tool)
		console_printf(true, "Raise Tool");
	else if (preferences->tool == _height_painter_flatten_tool)
		console_printf(true, "Flatten Tool");
	else
		console_printf(true, "%s", filter_messages[preferences->filter]);
	return true;
}

bool toggle_brush(int16_t *brush_type)
{
	*brush_type = *brush_type == _brush_circle ? _brush_square : _brush_circle;
	console_printf(true, *brush_type == _brush_circle ? "Circle Brush" : "Square Brush");
	return true;
}

bool change_radius(float *radius, int direction)
{
	// The radius stops at one step above zero because validation rejects a zero radius, and
	// set_height_painter_preferences would then replace all preferences with the defaults. The
	// feather may reach zero.
	if (direction < 0 ? !lower_to(radius, BRUSH_STEP, BRUSH_STEP)
					  : !raise_to(radius, BRUSH_STEP, float(MAXIMUM_PAINTER_BRUSH_EXTENT)))
		return false;
	console_printf(true, "%s brush radius to %.3f", direction < 0 ? "Decreased" : "Increased", *radius);
	return true;
}

bool change_feather(float *feather, int direction)
{
	if (direction < 0 ? !lower_to(feather, BRUSH_STEP, 0)
					  : !raise_to(feather, BRUSH_STEP, float(MAXIMUM_PAINTER_BRUSH_EXTENT)))
		return false;
	console_printf(true, "%s brush feather to %.3f", direction < 0 ? "Decreased" : "Increased", *feather);
	return true;
}

// The function keys, by the raw virtual key.
bool function_key(height_painter_preferences *preferences, uint8_t raw_key)
{
	// The cases are offsets from F1, so 0 to 3 are F1 to F4 and 6 to 11 are F7 to F12. The
	// subtraction is done in int, so keys below F1 give negative numbers and fall to the default,
	// as do F5 and F6.
	switch (raw_key - _height_painter_key_f1)
	{
	case 0: return select_filter(preferences, _filter_elevation_adjustment);
	case 1: return select_filter(preferences, _filter_absolute_elevation);
	case 2: return select_filter(preferences, _filter_smooth);
	case 3: return select_filter(preferences, _filter_noise);
	case 6: return next_tool(preferences);
	case 7: return toggle_brush(&preferences->brush_type);
	case 8: return change_radius(&preferences->radius, -1);
	case 9: return change_radius(&preferences->radius, 1);
	case 10: return change_feather(&preferences->feather, -1);
	case 11: return change_feather(&preferences->feather, 1);
	default: return false;
	}
}

// Dialog -----------------------------------------------------------------------------------

struct height_painter_dialog_globals_data
{
	// The dialog's working copy. Values typed for one tool or filter are kept here while another
	// is shown, and reach the painter only through OK.
	height_painter_preferences preferences;
	// The tool and filter whose values the edit fields currently hold. They trail the combo boxes
	// during a change, which tells the handlers where the typed text belongs.
	int16_t shown_tool;
	int16_t shown_filter;
	bool accepted;
	// Filling the combo boxes selects items; their handlers wait until the
	// dialog is loaded.
	bool loading;
};

height_painter_dialog_globals_data height_painter_dialog_globals;

const char *const tool_names[NUMBER_OF_HEIGHT_PAINTER_TOOLS] = {"Raise", "Flatten", "Filter"};
const char *const brush_names[NUMBER_OF_BRUSH_TYPES] = {"Circle", "Square"};
const char *const filter_names[NUMBER_OF_HEIGHT_PAINTER_FILTERS] = {
	"Elevation Adjustment", "Absolute Elevation", "Smooth", "Noise"};
const char *const tool_value_labels[NUMBER_OF_HEIGHT_PAINTER_TOOLS] = {
	"Raise Rate:", "Elevation:", "Filter Effect Rate:"};
const char *const filter_value_labels[NUMBER_OF_HEIGHT_PAINTER_FILTERS] = {
	"Elevation Adjustment:", "Absolute Elevation:", "Smoothing Radius:", "Noise:"};

// A typed value; what is no number or beyond any sensible size is held.
float read_dialog_value(void *dialog, int16_t item, float minimum, float maximum)
{
	return clamp_painter_value(get_dialog_item_real(dialog, item), minimum, maximum, 0);
}

float read_any_dialog_value(void *dialog, int16_t item)
{
	constexpr float LARGEST_VALUE = 32768.0f;
	return read_dialog_value(dialog, item, -LARGEST_VALUE, LARGEST_VALUE);
}

void fill_combo_box(void *dialog, int16_t item, const char *const *names, int16_t count, int16_t selection)
{
	clear_combo_box(dialog, item);
	for (int16_t i = 0; i < count; ++i) add_combo_box_string(dialog, item, names[i]);
	// The selection is passed counting from one, whereas values read back with
	// get_dialog_control_value are used as indices from zero.
	modify_control(dialog, item, _control_enabled, int16_t(selection + 1));
}

// Reloads both value fields from the working copy, so text the user typed must be saved first or
// it is lost. The combo boxes must already be filled, since their selections index the tables
// below.
void update_dialog_controls(void *dialog)
{
	height_painter_dialog_globals_data &globals = height_painter_dialog_globals;
	int16_t tool = get_dialog_control_value(dialog, HEIGHT_PAINTER_TOOL_ITEM);
	int16_t filter = get_dialog_control_value(dialog, HEIGHT_PAINTER_FILTER_ITEM);
	bool filtering = tool == _height_painter_filter_tool;
	for (int16_t item : {HEIGHT_PAINTER_FILTER_ITEM, HEIGHT_PAINTER_FILTER_LABEL_ITEM, HEIGHT_PAINTER_FILTER_VALUE_ITEM,
			 HEIGHT_PAINTER_FILTER_VALUE_LABEL_ITEM})
	{
		if (filtering)
			show_dialog_item(dialog, item);
		else
			hide_dialog_item(dialog, item);
	}
	set_dialog_item_real(dialog, HEIGHT_PAINTER_TOOL_VALUE_ITEM, *get_height_painter_value(&globals.preferences, tool));
	set_dialog_item_text(dialog, HEIGHT_PAINTER_TOOL_VALUE_LABEL_ITEM, tool_value_labels[tool]);
	set_dialog_item_real(dialog, HEIGHT_PAINTER_FILTER_VALUE_ITEM,
		*get_height_painter_value(&globals.preferences, int16_t(FIRST_FILTER_VALUE + filter)));
	set_dialog_item_text(dialog, HEIGHT_PAINTER_FILTER_VALUE_LABEL_ITEM, filter_value_labels[filter]);
	globals.shown_tool = tool;
	globals.shown_filter = filter;
}

void initialize_height_painter_dialog(void *dialog, void *)
{
	height_painter_dialog_globals_data &globals = height_painter_dialog_globals;
	const height_painter_preferences &preferences = globals.preferences;
	globals.loading = true;
	set_dialog_item_real(dialog, HEIGHT_PAINTER_RADIUS_ITEM, preferences.radius);
	set_dialog_item_real(dialog, HEIGHT_PAINTER_FEATHER_ITEM, preferences.feather);
	// Each selection is clamped because it becomes an index into the label tables once it is read
	// back.
	fill_combo_box(dialog, HEIGHT_PAINTER_BRUSH_TYPE_ITEM, brush_names, NUMBER_OF_BRUSH_TYPES,
		std::clamp<int16_t>(preferences.brush_type, 0, NUMBER_OF_BRUSH_TYPES - 1));
	fill_combo_box(dialog, HEIGHT_PAINTER_TOOL_ITEM, tool_names, NUMBER_OF_HEIGHT_PAINTER_TOOLS,
		std::clamp<int16_t>(preferences.tool, 0, NUMBER_OF_HEIGHT_PAINTER_TOOLS - 1));
	fill_combo_box(dialog, HEIGHT_PAINTER_FILTER_ITEM, filter_names, NUMBER_OF_HEIGHT_PAINTER_FILTERS,
		std::clamp<int16_t>(preferences.filter, 0, NUMBER_OF_HEIGHT_PAINTER_FILTERS - 1));
	// Called directly because the combo box handlers do nothing while loading is set.
	update_dialog_controls(dialog);
	globals.loading = false;
}
}

// Preferences -----------------------------------------------------------------------------

void default_height_painter_preferences(height_painter_preferences *preferences)
{
	*preferences = {};
	preferences->join_strokes = 1;
	preferences->brush_type = _brush_circle;
	preferences->tool = _height_painter_raise_tool;
	preferences->filter = _filter_elevation_adjustment;
	preferences->radius = 2.5f;
	preferences->feather = 2.5f;
	preferences->raise_rate = ONE_TWELFTH;
	preferences->elevation = 0.0f;
	preferences->filter_effect_rate = 1.0f;
	preferences->elevation_adjustment = 1.0f;
	preferences->absolute_elevation = 0.0f;
	preferences->smoothing_radius = 3.0f;
	preferences->noise = 0.5f;
}

bool height_painter_preferences_are_valid(const height_painter_preferences *preferences)
{
	if (preferences->brush_type < 0 || preferences->brush_type >= NUMBER_OF_BRUSH_TYPES) return false;
	if (preferences->tool < 0 || preferences->tool >= NUMBER_OF_HEIGHT_PAINTER_TOOLS) return false;
	if (preferences->filter < 0 || preferences->filter >= NUMBER_OF_HEIGHT_PAINTER_FILTERS) return false;
	if (!std::isfinite(preferences->radius) || !std::isfinite(preferences->feather)) return false;
	// A copy is needed because get_height_painter_value takes a pointer to modifiable preferences.
	height_painter_preferences copy = *preferences;
	for (int16_t i = 0; i < NUMBER_OF_HEIGHT_PAINTER_VALUES; ++i)
		if (!std::isfinite(*get_height_painter_value(&copy, i))) return false;
	return preferences->radius > 0 && preferences->feather >= 0;
}

// Gives tools and filters one numbering: a tool's number selects its own value, and
// FIRST_FILTER_VALUE plus a filter's number selects that filter's. Reordering the array would
// attach values to the wrong tools. The pointer refers into the given preferences and lives only
// as long as they do.
float *get_height_painter_value(height_painter_preferences *preferences, int16_t index)
{
	assertion(index >= 0 && index < NUMBER_OF_HEIGHT_PAINTER_VALUES);
	float *values[NUMBER_OF_HEIGHT_PAINTER_VALUES] = {&preferences->raise_rate, &preferences->elevation,
		&preferences->filter_effect_rate, &preferences->elevation_adjustment, &preferences->absolute_elevation,
		&preferences->smoothing_radius, &preferences->noise};
	return values[index];
}

// Lifecycle -----------------------------------------------------------------------------------

bool initialize_height_painter(void)
{
	// A second initialization needs a dispose in between, or the first painter's memory would be
	// lost.
	assertion(!hp_globals);
	int32_t width = get_mesh_width(), height = get_mesh_height();
	// Computed in 64 bits so that the size check sees the true product; the allocator is given a
	// 32-bit size.
	int64_t bytes = int64_t(width) * height * int64_t(sizeof(float));
	if (width <= 0 || height <= 0 || bytes > INT32_MAX) return false;
	height_painter_globals_data *hp = static_cast<height_painter_globals_data *>(
		new_checked_pointer_here(int32_t(sizeof(height_painter_globals_data))));
	if (!hp) return false;
	std::memset(static_cast<void *>(hp), 0, sizeof(*hp));
	hp->committed_heights = static_cast<float *>(new_checked_pointer_here(int32_t(bytes)));
	hp->weights = static_cast<float *>(new_checked_pointer_here(int32_t(bytes)));
	hp->working_heights = static_cast<float *>(new_checked_pointer_here(int32_t(bytes)));
	if (!hp->committed_heights || !hp->weights || !hp->working_heights)
	{
		free_painter(hp);
		return false;
	}
	default_height_painter_preferences(&hp->preferences);
	std::copy(std::begin(height_painter_filters), std::end(height_painter_filters), hp->filters);
	reset_painter_stroke(&hp->stroke);
	hp->mesh_width = int16_t(width);
	hp->mesh_height = int16_t(height);
	// Converts the mesh's integer world units to cells, the reverse of height_painter_mesh_height.
	// Both height arrays start equal and the weights at zero, so the first stroke needs no commit.
	for (int32_t row = 0; row < height; ++row)
		for (int32_t column = 0; column < width; ++column)
			hp->committed_heights[row * width + column] =
				float(get_mesh_cell(column, row)->height) / WORLD_UNITS_PER_CELL;
	std::fill_n(hp->weights, width * height, 0.0f);
	std::copy_n(hp->committed_heights, width * height, hp->working_heights);
	hp_globals = hp;
	return true;
}

void dispose_height_painter(void)
{
	free_painter(hp_globals);
	hp_globals = nullptr;
}

bool height_painter_is_active(void)
{
	return hp_globals != nullptr;
}

void set_height_painter_preferences(const height_painter_preferences *preferences)
{
	height_painter_globals_data &hp = painter();
	// Preferences stay fixed while a stroke is being painted; a change arriving then is dropped,
	// not postponed.
	if (hp.stroke.state == _painter_painting_state) return;
	if (!preferences || !height_painter_preferences_are_valid(preferences))
	{
		default_height_painter_preferences(&hp.preferences);
		return;
	}
	hp.preferences = *preferences;
	// Values that are valid but too large are limited here rather than rejected, so one big number
	// does not reset the other preferences.
	hp.preferences.radius = std::min(hp.preferences.radius, float(MAXIMUM_PAINTER_BRUSH_EXTENT));
	hp.preferences.feather = std::min(hp.preferences.feather, float(MAXIMUM_PAINTER_BRUSH_EXTENT));
	hp.preferences.smoothing_radius =
		std::clamp(hp.preferences.smoothing_radius, float(MINIMUM_SMOOTHING_RADIUS), float(MAXIMUM_SMOOTHING_RADIUS));
	// One tick more than the joining window: even a stroke in the same tick
	// as the last step starts a new undo step.
	if (hp.preferences.tool == _height_painter_filter_tool) hp.stroke.last_tick -= PAINTER_JOIN_TICKS + 1;
}

void get_height_painter_preferences(height_painter_preferences *preferences)
{
	*preferences = painter().preferences;
}

// Strokes ----------------------------------------------------------------------------------------

void height_painter_mouse(bool lower, const world_point2d *point, uint32_t mouse_tick)
{
	height_painter_stroke(lower, float(point->x) / WORLD_UNITS_PER_CELL, float(point->y) / WORLD_UNITS_PER_CELL,
		painter_tick_from_mouse_tick(mouse_tick));
	mark_document_changed();
}

void height_painter_stroke(bool lower, float x, float y, int32_t tick)
{
	// Must come before the painter reference is taken, since it may free the painter and build a
	// new one.
	match_painter_to_mesh();
	height_painter_globals_data &hp = painter();
	// Commit looks at how the previous stroke ended, so it has to run before start_painter_stroke
	// begins the new one.
	if (painter_step_commits(&hp.stroke, hp.preferences.join_strokes, tick)) commit(hp);
	start_painter_stroke(&hp.stroke, tick);
	int32_t ticks = tick - hp.stroke.last_tick;
	rectangle2d bounds;
	const height_painter_preferences &preferences = hp.preferences;
	// With no time elapsed there is nothing to apply, and the bounds are used only when the brush
	// call reports success. The reach is radius plus feather, beyond which the falloff is zero.
	if (ticks != 0 &&
		get_painter_brush_bounds(
			x, y, preferences.radius + preferences.feather, hp.mesh_width, hp.mesh_height, &bounds))
	{
		if (preferences.tool == _height_painter_filter_tool)
		{
			paint_weights(hp, lower, x, y, ticks, &bounds);
			apply_filter(hp, &bounds);
		}
		else
		{
			paint_heights(hp, lower, x, y, ticks, &bounds);
		}
		write_heights(hp, &bounds);
		// Grows over all steps of the undo step, so a later commit or undo covers everything the
		// brush touched.
		add_painter_dirty_bounds(&hp.stroke.dirty_bounds, &bounds);
	}
	// Updated even when nothing was painted, so time spent with the brush off the map is not
	// applied in one jump when it returns.
	hp.stroke.last_tick = tick;
}

void height_painter_end_stroke(void)
{
	height_painter_globals_data &hp = painter();
	end_painter_stroke(&hp.stroke);
}

void height_painter_undo(void)
{
	match_painter_to_mesh();
	height_painter_globals_data &hp = painter();
	// Only the state changes. If it is now undone, write_heights shows the committed heights,
	// otherwise the working ones, so the same call serves undo and redo.
	if (flip_painter_undo(&hp.stroke)) write_heights(hp, &hp.stroke.dirty_bounds);
}

int16_t height_painter_undo_state(void)
{
	return get_painter_undo_state(&painter().stroke);
}

void height_painter_key(uint8_t key, uint8_t raw_key)
{
	// Edited as a copy, so the change reaches the painter only through push_preferences. The
	// translated key is tried first; the raw key matters only for keys not listed here.
	height_painter_preferences preferences = painter().preferences;
	bool changed;
	switch (key)
	{
	case _height_painter_key_delete: height_painter_undo(); return;
	case _height_painter_key_lower_value:
	case _height_painter_key_page_down: changed = change_tool_value(&preferences, -1); break;
	case _height_painter_key_raise_value:
	case _height_painter_key_page_up: changed = change_tool_value(&preferences, 1); break;
	case _height_painter_key_open_bracket: changed = change_filter_value(&preferences, -1); break;
	case _height_painter_key_close_bracket: changed = change_filter_value(&preferences, 1); break;
	default: changed = function_key(&preferences, raw_key); break;
	}
	if (changed) push_preferences(&preferences);
}

void draw_height_painter_brush(const view_data *view)
{
	const height_painter_preferences &preferences = painter().preferences;
	world_point2d centre;
	if (!get_painter_brush_centre(&centre)) return;
	// Draws two outlines, the full-strength area and the outer edge of the feather. The upper
	// limit is twice the maximum extent because radius and feather may each reach it, and clamping
	// first keeps the conversion to int32_t in range.
	for (float extent : {preferences.radius, preferences.radius + preferences.feather})
		draw_painter_brush_outline(view, &centre, preferences.brush_type,
			int32_t(clamp_painter_value(double(extent) * WORLD_UNITS_PER_CELL, 0,
				2 * float(MAXIMUM_PAINTER_BRUSH_EXTENT) * WORLD_UNITS_PER_CELL, 0)),
			&brush_color);
}

// Dialog -------------------------------------------------------------------------------------------

bool run_height_painter_preferences_dialog(void)
{
	height_painter_dialog_globals_data &globals = height_painter_dialog_globals;
	// Without loaded editor preferences the values come from the painter, which must then exist.
	if (scarwick_preferences *stored = get_scarwick_preferences())
		globals.preferences = stored->height_painter;
	else
		get_height_painter_preferences(&globals.preferences);
	globals.accepted = false;
	const platform_dialog_control_hooks *hooks = get_platform_dialog_control_hooks();
	if (!hooks->run_modal_dialog) return false;
	int16_t button =
		hooks->run_modal_dialog(HEIGHT_PAINTER_PREFERENCES_DIALOG_ID, initialize_height_painter_dialog, nullptr);
	// Needs both the OK button's number and the flag that height_painter_dialog_ok sets, so
	// closing the dialog another way reports false.
	return button == 1 && globals.accepted;
}

void height_painter_dialog_tool_changed(void *dialog)
{
	height_painter_dialog_globals_data &globals = height_painter_dialog_globals;
	// By now the combo box already holds the new tool while the field still holds the old tool's
	// value. The value is therefore saved under shown_tool before update_dialog_controls
	// overwrites the field.
	if (globals.loading || get_dialog_control_value(dialog, HEIGHT_PAINTER_TOOL_ITEM) == globals.shown_tool) return;
	*get_height_painter_value(&globals.preferences, globals.shown_tool) =
		read_any_dialog_value(dialog, HEIGHT_PAINTER_TOOL_VALUE_ITEM);
	update_dialog_controls(dialog);
}

void height_painter_dialog_filter_changed(void *dialog)
{
	height_painter_dialog_globals_data &globals = height_painter_dialog_globals;
	if (globals.loading || get_dialog_control_value(dialog, HEIGHT_PAINTER_FILTER_ITEM) == globals.shown_filter) return;
	*get_height_painter_value(&globals.preferences, int16_t(FIRST_FILTER_VALUE + globals.shown_filter)) =
		read_any_dialog_value(dialog, HEIGHT_PAINTER_FILTER_VALUE_ITEM);
	update_dialog_controls(dialog);
}

void height_painter_dialog_ok(void *dialog)
{
	height_painter_dialog_globals_data &globals = height_painter_dialog_globals;
	height_painter_preferences &preferences = globals.preferences;
	int16_t tool = get_dialog_control_value(dialog, HEIGHT_PAINTER_TOOL_ITEM);
	int16_t filter = get_dialog_control_value(dialog, HEIGHT_PAINTER_FILTER_ITEM);
	*get_height_painter_value(&preferences, tool) = read_any_dialog_value(dialog, HEIGHT_PAINTER_TOOL_VALUE_ITEM);
	*get_height_painter_value(&preferences, int16_t(FIRST_FILTER_VALUE + filter)) =
		read_any_dialog_value(dialog, HEIGHT_PAINTER_FILTER_VALUE_ITEM);
	preferences.smoothing_radius =
		std::clamp(preferences.smoothing_radius, float(MINIMUM_SMOOTHING_RADIUS), float(MAXIMUM_SMOOTHING_RADIUS));
	preferences.radius = read_dialog_value(dialog, HEIGHT_PAINTER_RADIUS_ITEM, 0, float(MAXIMUM_PAINTER_BRUSH_EXTENT));
	preferences.feather =
		read_dialog_value(dialog, HEIGHT_PAINTER_FEATHER_ITEM, 0, float(MAXIMUM_PAINTER_BRUSH_EXTENT));
	preferences.brush_type = get_dialog_control_value(dialog, HEIGHT_PAINTER_BRUSH_TYPE_ITEM);
	preferences.tool = tool;
	preferences.filter = filter;
	globals.accepted = true;
	if (scarwick_preferences *stored = get_scarwick_preferences())
	{
		stored->height_painter = preferences;
		apply_scarwick_preferences();
	}
	else if (height_painter_is_active())
	{
		set_height_painter_preferences(&preferences);
	}
}

// State ------------------------------------------------------------------------------------------

height_painter_state get_height_painter_state(void)
{
	const height_painter_globals_data &hp = painter();
	// The returned array pointers refer to the live arrays, not copies. They become invalid when
	// the painter is disposed, which also happens when a stroke or undo finds the mesh resized.
	return {hp.stroke.state, hp.stroke.last_tick, hp.stroke.dirty_bounds, hp.mesh_width, hp.mesh_height,
		hp.committed_heights, hp.weights, hp.working_heights};
}

int16_t height_painter_mesh_height(float value)
{
	// Truncates towards zero, so -3.9 world units become -3. Limiting comes before the cast
	// because converting an out-of-range double to int16_t is undefined: 40000 becomes 32767. A
	// NaN would pass through the clamp, so it is turned into zero first.
	double height = std::trunc(double(value) * double(WORLD_UNITS_PER_MESH_CELL));
	if (std::isnan(height)) return 0;
	return int16_t(std::clamp(height, double(INT16_MIN), double(INT16_MAX)));
}
