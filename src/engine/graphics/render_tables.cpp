/*
 * Precomputes the tables from which drawing can look up blended, shaded and tinted colours. The
 * shading builders share one path: a table colour is widened to 64-bit channels, moved toward a
 * dark, light or tint colour by weights out of 256, then clamped and packed at 256 entries per
 * shade. Transparency tables work on single 5-bit channels, and the blend table yields colour
 * indexes instead of pixels. Nothing is kept between calls; output goes to buffers the caller
 * supplies and sizes.
 */
#include "engine/graphics/render_tables.h"

#include <algorithm>
#include <cstring>

#include "cseries/cseries.h"

namespace
{
// Channel values while a colour is being worked on; 64 bits so that amounts
// outside 0-256 cannot overflow the products.
struct working_color
{
	int64_t red, green, blue;
};

working_color to_working_color(const rgb_color &color)
{
	return {color.red, color.green, color.blue};
}

int32_t clamp_channel(int64_t channel)
{
	// Amounts above 256 can push a channel past either end: moving 1,000 toward 0 with weight 512
	// gives -1,000, which is stored as 0.
	return int32_t(std::clamp<int64_t>(channel, 0, 65535));
}

int32_t shading_entry_size(int16_t bit_depth)
{
	switch (bit_depth)
	{
	case 16: return 2;
	case 32: return 4;
	}
	vhalt(bounded_sprintf(temporary_text, "bit depth #%d is invalid", bit_depth));
}

// Packs a colour into entry `index` of the output. An encoding that does not
// fit the entry size writes nothing (it would run past the entry).
void store_shading_entry(void *output, int32_t entry_size, int16_t encoding, int32_t index, const working_color &color)
{
	int32_t red = clamp_channel(color.red), green = clamp_channel(color.green), blue = clamp_channel(color.blue);
	uint8_t *entry = static_cast<uint8_t *>(output) + ptrdiff_t(index) * entry_size;
	if (entry_size == 2 && (encoding == _bitmap_encoding_555 || encoding == _bitmap_encoding_565))
	{
		uint16_t pixel =
			encoding == _bitmap_encoding_555 ? pack_pixel_555(red, green, blue) : pack_pixel_565(red, green, blue);
		std::memcpy(entry, &pixel, sizeof(pixel));
	}
	else if (entry_size == 4 && encoding == _bitmap_encoding_32bit)
	{
		uint32_t pixel = pack_pixel_888(red, green, blue);
		std::memcpy(entry, &pixel, sizeof(pixel));
	}
}

// Each channel moves `weight`/256 of the way toward the target's.
working_color move_toward(const working_color &color, const rgb_color &target, int64_t weight)
{
	// Weight 0 keeps the colour and 256 gives the target. With weight 64, 1,000 moved toward 2,000
	// gives (1,000 x 192 + 2,000 x 64) >> 8 = 1,250.
	return {(color.red * (256 - weight) + target.red * weight) >> 8,
		(color.green * (256 - weight) + target.green * weight) >> 8,
		(color.blue * (256 - weight) + target.blue * weight) >> 8};
}

int64_t luminance(const working_color &color)
{
	// The weights add up to six fifths, so white comes out at 78,642, above the channel range; the
	// clamp at storing time absorbs the excess.
	return (color.blue + 3 * color.green + 2 * color.red) / 5;
}
}

uint16_t pack_pixel_555(int32_t red, int32_t green, int32_t blue)
{
	red = clamp_channel(red), green = clamp_channel(green), blue = clamp_channel(blue);
	// Each mask keeps a channel's top five bits after the shift: red lands in bits 10-14, green in
	// 5-9, blue in 0-4, and bit 15 stays clear.
	return uint16_t(((red >> 1) & 0x7C00) | ((green >> 6) & 0x3E0) | ((blue >> 11) & 0x1F));
}

uint16_t pack_pixel_565(int32_t red, int32_t green, int32_t blue)
{
	red = clamp_channel(red), green = clamp_channel(green), blue = clamp_channel(blue);
	return uint16_t((red & 0xF800) | ((green >> 5) & 0x7E0) | ((blue >> 11) & 0x1F));
}

uint32_t pack_pixel_888(int32_t red, int32_t green, int32_t blue)
{
	red = clamp_channel(red), green = clamp_channel(green), blue = clamp_channel(blue);
	return 0xFF000000u | (uint32_t(red & 0xFF00) << 8) | uint32_t(green & 0xFF00) | uint32_t((blue >> 8) & 0xFF);
}

void build_transparency_table(int16_t mode, uint8_t *table)
{
	assertion(mode==_transparency_mix || mode==_transparency_light);
	for (int32_t level = 0; level < NUMBER_OF_TRANSPARENCY_LEVELS; ++level)
	{
		for (int32_t destination = 0; destination < 32; ++destination)
		{
			for (int32_t source = 0; source < 32; ++source)
			{
				int32_t value;
				if (mode == _transparency_mix)
				{
					// Adding 7 rounds to the nearest value. At level 5, source 31 over destination
					// 0 gives (10 x 31 + 7) / 15 = 21.
					value = (level * destination + (15 - level) * source + 7) / 15;
				}
				else
				{
					// The source is weighted by its own brightness, out of 15 x 31 = 465, so a
					// source of 0 leaves the destination as it is. At level 0, source 16 over
					// destination 10 gives (225 x 10 + 240 x 16 + 232) / 465 = 13.
					int32_t source_share = (15 - level) * source;
					value = ((465 - source_share) * destination + source_share * source + 232) / 465;
				}
				table[level * 1024 + destination * 32 + source] = uint8_t(value);
			}
		}
	}
}

void build_shading_tables(int16_t bit_depth, int16_t encoding, int16_t shade_count, const color_table *table,
	void *output, int16_t dark_amount, const rgb_color *dark_color, int32_t midpoint, int16_t light_amount,
	const rgb_color *light_color)
{
	int32_t entry_size = shading_entry_size(bit_depth);
	int32_t last_shade = shade_count - 1;
	// The shade that shows the colours unchanged. Kept inside the shades: the
	// midpoint comes from map data, and outside them the weights divide by
	// zero (or run past the amounts).
	int32_t unchanged = int16_t((int64_t(last_shade) * midpoint) >> 16);
	// With no shades last_shade is -1, and std::clamp needs an upper bound no lower than the lower
	// one.
	unchanged = std::clamp(unchanged, 0, std::max(last_shade, 0));
	int32_t count = get_color_table_count(table);

	for (int32_t shade = 0; shade < shade_count; ++shade)
	{
		for (int32_t i = 0; i < count; ++i)
		{
			working_color color = to_working_color(table->colors[i]);
			if (shade_count > 1)
			{
				if (shade > unchanged)
				{
					// The divisor is at least 1, because this branch needs a shade above the
					// unchanged one. With 32 shades, midpoint 32,768 and light amount 128, shade
					// 15 is unchanged, shade 23 gets 128 x 8 / 16 = 64 and shade 31 the full 128.
					int16_t weight = int16_t(int32_t(light_amount) * (shade - unchanged) / (last_shade - unchanged));
					color = move_toward(color, *light_color, weight);
				}
				else if (unchanged > 0)
				{
					int16_t weight = int16_t(int32_t(dark_amount) * (unchanged - shade) / unchanged);
					color = move_toward(color, *dark_color, weight);
				}
			}
			store_shading_entry(output, entry_size, encoding, shade * SHADE_ENTRY_COUNT + i, color);
		}
	}
}

void build_permutation_shading_table(int16_t bit_depth, int16_t encoding, int16_t shade_count, const color_table *table,
	void *output, int16_t tint_mode, int16_t tint_amount, const rgb_color *tint_color, int16_t light_amount,
	const rgb_color *light_color)
{
	int32_t entry_size = shading_entry_size(bit_depth);
	int32_t count = get_color_table_count(table);
	int64_t last_shade = shade_count - 1;

	for (int32_t shade = 0; shade < shade_count; ++shade)
	{
		for (int32_t i = 0; i < count; ++i)
		{
			working_color color = to_working_color(table->colors[i]);
			// A single shade skips the ramp: last_shade is 0 then and would be the divisor.
			if (shade_count > 1)
			{
				color.red = (color.red * shade + last_shade / 2) / last_shade;
				color.green = (color.green * shade + last_shade / 2) / last_shade;
				color.blue = (color.blue * shade + last_shade / 2) / last_shade;
			}

			if (tint_amount != 0)
			{
				if (tint_mode == _tint_colorize)
				{
					// The old colour fades by the flat amount while the tint enters in proportion
					// to the colour's luminance, so dark entries stay dark.
					int64_t weight = (int64_t(tint_amount) * luminance(color)) >> 16;
					color = {(color.red * (256 - tint_amount) + tint_color->red * weight) >> 8,
						(color.green * (256 - tint_amount) + tint_color->green * weight) >> 8,
						(color.blue * (256 - tint_amount) + tint_color->blue * weight) >> 8};
				}
				else if (tint_mode == _tint_mix)
				{
					color = move_toward(color, *tint_color, tint_amount);
				}
			}

			if (light_amount != 0)
			{
				// Measured after the tint, so the light follows the brightness of the tinted
				// colour.
				int64_t weight = (int64_t(light_amount) * luminance(color)) >> 16;
				color = {(color.red * (256 - light_amount) + light_color->red * weight) >> 8,
					(color.green * (256 - light_amount) + light_color->green * weight) >> 8,
					(color.blue * (256 - light_amount) + light_color->blue * weight) >> 8};
			}
			store_shading_entry(output, entry_size, encoding, shade * SHADE_ENTRY_COUNT + i, color);
		}
	}
}

void build_color_blend_table(const color_table *table, uint8_t *output)
{
	int32_t count = get_color_table_count(table);
	for (int32_t b = 0; b < count; ++b)
	{
		for (int32_t a = 0; a < count; ++a)
		{
			uint8_t blended;
			if (a == 0)
			{
				blended = uint8_t(b);
			}
			else if (b == 0)
			{
				blended = uint8_t(a);
			}
			else
			{
				const rgb_color &first = table->colors[a], &second = table->colors[b];
				rgb_color mix = {uint16_t((first.red + second.red) / 2), uint16_t((first.green + second.green) / 2),
					uint16_t((first.blue + second.blue) / 2), 0};
				blended = uint8_t(find_closest_color(table, &mix));
			}
			output[a + MAXIMUM_COLORS_PER_TABLE * b] = blended;
		}
	}
}
