/*
 * Passes each modal question to a replaceable table of dialog procedures and decides, without any
 * toolkit, what typed text means. The run and ask functions look up their entry at the moment of
 * the call, so a table that is missing or only partly filled gives the cancelling answer instead
 * of a call through null. The remaining functions list tags and turn text into values, coordinates
 * and tag names; both number checks rest on the same strict parser. The installed table is the
 * only state kept here.
 */
#include "scarwick/document/prompts.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "cseries/formatting.h"

namespace
{
constexpr int32_t WORLD_UNITS_PER_CELL = 512;

struct prompts_globals_data
{
	editor_prompt_procedures procedures;
};

prompts_globals_data prompts_globals;

// The cast to uint8_t matters: isspace is undefined for negative values, which a plain char above
// 127 can be. Text that is all blanks yields a pointer to its terminator, not null.
const char *skip_blanks(const char *text)
{
	while (*text && std::isspace(uint8_t(*text))) ++text;
	return text;
}
}

void install_editor_prompt_procedures(const editor_prompt_procedures *procedures)
{
	// The table is copied, so the caller's own may go out of scope afterwards. Null stores an
	// empty table, which clears every entry.
	prompts_globals.procedures = procedures ? *procedures : editor_prompt_procedures{};
}

tag_index run_get_tag_dialog(const char *prompt, tag group_tag, tag_filter_procedure filter, void *filter_data)
{
	if (!prompts_globals.procedures.get_tag) return NONE;
	return prompts_globals.procedures.get_tag(prompt, group_tag, filter, filter_data);
}

tag_index run_put_tag_dialog(const char *prompt, tag group_tag, const char *proposed_name, int16_t version)
{
	if (!prompts_globals.procedures.put_tag) return NONE;
	return prompts_globals.procedures.put_tag(prompt, group_tag, proposed_name, version);
}

bool run_name_prompt(char *name)
{
	assertion(name);
	return prompts_globals.procedures.name && prompts_globals.procedures.name(name);
}

// Takes upper before lower, the reverse of check_prompt_value. Both are floats, so swapped
// arguments compile silently.
bool run_value_prompt(float *value, float upper, float lower)
{
	assertion(value);
	return prompts_globals.procedures.value && prompts_globals.procedures.value(value, upper, lower);
}

bool run_location_prompt(world_point3d *point)
{
	assertion(point);
	return prompts_globals.procedures.location && prompts_globals.procedures.location(point);
}

prompt_answer ask_prompt_question(const char *text, const char *caption, prompt_question_buttons buttons)
{
	// A yes/no question has no cancel button, so its refusal is no; callers never get an answer
	// they did not offer.
	if (!prompts_globals.procedures.question)
		return buttons == _prompt_buttons_yes_no ? _prompt_answer_no : _prompt_answer_cancel;
	return prompts_globals.procedures.question(text, caption, buttons);
}

int32_t list_prompt_tags(
	tag group_tag, tag_filter_procedure filter, void *filter_data, tag_index *list, int32_t maximum)
{
	if (!tag_files_is_open()) return 0;
	// The listing call is given no capacity, so the buffer has room for the largest group list.
	// The caller's maximum limits only what passes the filter.
	std::vector<tag_index> group(MAXIMUM_TAGS_PER_GROUP_LIST);
	int32_t count = tag_file_list_group(group_tag, group.data());
	int32_t listed = 0;
	for (int32_t i = 0; i < count && listed < maximum; ++i)
		if (!filter || filter(group[size_t(i)], filter_data)) list[listed++] = group[size_t(i)];
	return listed;
}

void format_prompt_value(float value, char text[PROMPT_NUMBER_TEXT_SIZE])
{
	std::snprintf(text, PROMPT_NUMBER_TEXT_SIZE, "%3.2f", double(value));
}

bool parse_prompt_number(const char *text, double *number)
{
	const char *start = skip_blanks(text);
	if (!*start) return false;
	// Only plain decimals: no hexadecimal, no "inf" or "nan".
	for (const char *character = start; *character; ++character)
	{
		uint8_t c = uint8_t(*character);
		if (!std::isdigit(c) && !std::isspace(c) && c != '.' && c != '-' && c != '+' && c != 'e' && c != 'E')
			return false;
	}
	char *end = nullptr;
	errno = 0;
	double parsed = std::strtod(start, &end);
	// A lone "e" or "-" passes the character test but converts nothing, leaving end at start.
	// "1e999" overflows and is refused here.
	if (end == start || errno == ERANGE || !std::isfinite(parsed)) return false;
	// Catches leftovers made of permitted characters: "1 2" converts to 1 and stops, and the
	// remaining 2 refuses the whole text.
	if (*skip_blanks(end)) return false;
	*number = parsed;
	return true;
}

prompt_value_check check_prompt_value(
	const char *text, float lower, float upper, float *value, char message[TEMPORARY_TEXT_SIZE])
{
	double number;
	bool is_number = parse_prompt_number(text, &number);
	// The bounds are compared in the float the value is kept in; a number
	// beyond any float is beyond the bounds.
	bool fits = is_number && std::fabs(number) <= double(std::numeric_limits<float>::max());
	// Narrows only after the range test, because converting a double beyond float's range is
	// undefined. The 0 is a placeholder that fits keeps from being accepted.
	float typed = fits ? float(number) : 0.0f;
	// With a lower bound of 0.1f, a typed "0.1" is accepted because both round to the same float;
	// as a double it would fall just below the bound.
	if (fits && lower <= typed && typed <= upper)
	{
		*value = typed;
		message[0] = 0;
		return _prompt_value_accepted;
	}
	if (!is_number)
	{
		bounded_sprintf(message, "'%.64s' is not a number.\nPlease enter a value between %.3f and %.3f\n", text,
			double(lower), double(upper));
		return _prompt_value_not_a_number;
	}
	bounded_sprintf(message, "Please enter a value between %.3f and %.3f\n", double(lower), double(upper));
	return _prompt_value_out_of_bounds;
}

void format_prompt_location_coordinate(int32_t units, char text[PROMPT_NUMBER_TEXT_SIZE])
{
	// 768 units show as "1.50". Two decimals are coarser than one unit, so 1 unit shows as "0.00"
	// and typing that back gives 0.
	format_prompt_value(float(units) / float(WORLD_UNITS_PER_CELL), text);
}

bool check_prompt_location_coordinate(const char *text, int32_t *units, char message[TEMPORARY_TEXT_SIZE])
{
	double cells;
	if (!parse_prompt_number(text, &cells))
	{
		bounded_sprintf(message, "'%.64s' is not a number.", text);
		return false;
	}
	// Typed in cells as a float, as the dialog reads it.
	double world = std::trunc(double(float(cells)) * WORLD_UNITS_PER_CELL);
	// Tested while still a double, since an out-of-range conversion to int32_t is undefined.
	// 4194304 cells make 2147483648, one too many, while -4194304 cells just fit.
	if (world < double(INT32_MIN) || world > double(INT32_MAX))
	{
		bounded_sprintf(message, "%.64s cells lie outside the world.", text);
		return false;
	}
	*units = int32_t(world);
	message[0] = 0;
	return true;
}

bool put_tag_name_from_text(const char *text, char name[MAXIMUM_TAG_NAME_LENGTH + 1])
{
	const char *start = skip_blanks(text);
	size_t length = std::strlen(start);
	while (length > 0 && std::isspace(uint8_t(start[length - 1]))) --length;
	size_t kept = std::min<size_t>(length, MAXIMUM_TAG_NAME_LENGTH);
	std::memcpy(name, start, kept);
	name[kept] = 0;
	// What the store itself would make of the name.
	sanitize_tag_name(name);
	// Sanitizing may empty the name, so the test comes after it. The buffer is written even when
	// the result is false.
	return name[0] != 0;
}

// Returns the first match in list order, and NONE as well when the tag files are not open, because
// the list is then empty.
tag_index find_tag_replaced_by_name(tag group_tag, const char *name)
{
	std::vector<tag_index> list(MAXIMUM_TAGS_PER_GROUP_LIST);
	int32_t count = list_prompt_tags(group_tag, nullptr, nullptr, list.data(), MAXIMUM_TAGS_PER_GROUP_LIST);
	for (int32_t i = 0; i < count; ++i)
		if (compare_strings_ignoring_case(tag_file_get_name(list[size_t(i)]), name) == 0) return list[size_t(i)];
	return NONE;
}
