// Model animation shadows: under a light straight down the maps cover the
// frame model's box seen from above, at the shadow value computed here; the
// tag holds exactly what was computed; calculating twice gives the same maps;
// an animation without frames or without a shadow pixel gets an empty map.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/errors/error_manager.h"
#include "engine/map/model_animation_definitions.h"
#include "engine/map/model_animations.h"
#include "engine/map/models.h"
#include "scarwick/map_pictures_fixture.h"
#include "scarwick/pictures/model_animation_shadows.h"
#include "scarwick/pictures/shadow_editor.h"

namespace
{
// A test first calls light() to give the editor its lighting, then place() to write a definition
// tag and put an animation on the map. Results are checked twice: in the loaded definition and,
// through stored_definition(), in the tag's bytes.
class ModelAnimationShadowsTest : public MapPicturesTest
{
  protected:
	void SetUp() override
	{
		MapPicturesTest::SetUp();
		sample_hut_tags hut = make_sample_hut_tags();
		for (const sample_tag &hut_tag : hut.tags())
			write_tag(
				hut_tag.group_tag, hut_tag.name, hut_tag.data, hut_tag.size, get_tag_group_version(hut_tag.group_tag));
		ASSERT_TRUE(open_map(new_picture_map("animated", 2, 2)));
	}

	void TearDown() override
	{
		// The shadow editor goes first, while the map it was set up for is still open.
		dispose_shadow_editor_for_document();
		MapPicturesTest::TearDown();
	}

	// Both lights are fixed-point fractions of FIXED_ONE. The lighting goes through a tag because
	// the editor is initialised by tag name. With no blur, a shadowed pixel away from the edges
	// has one exact value.
	void light(fixed ambient, fixed shadow)
	{
		mesh_lighting_data lighting = *get_default_mesh_lighting_data();
		lighting.light_vector = {0, 0, -FIXED_ONE};
		lighting.ambient_light = ambient;
		lighting.model_shadow_light = shadow;
		lighting.blur_radius = 0;
		std::vector<uint8_t> stored = write_mesh_lighting_tag_data(lighting);
		write_tag(MESH_LIGHTING_GROUP_TAG, "hut light", stored.data(), int32_t(stored.size()), MESH_LIGHTING_VERSION);
		initialize_shadow_editor_for_document(subgroup_tag_from_name("hut light"));
		ASSERT_TRUE(lighting_commands_enabled());
	}

	// Writes the definition under the given name, so two names give two definitions with their own
	// maps. With frames, the tag starts out with sample maps; with 0 frames it has none. The hut
	// tags and the map must be there already.
	static int16_t place(int16_t frames, const char *name = "hut beacon")
	{
		model_animation_definition animation =
			make_sample_model_animation(subgroup_tag_from_name(SAMPLE_HUT_NAME), frames);
		std::vector<uint8_t> data = write_model_animation_tag_data(
			animation, frames ? make_sample_model_animation_shadow_maps(animation) : std::vector<uint8_t>{});
		write_tag(MODEL_ANIMATION_DEFINITION_GROUP_TAG, name, data.data(), int32_t(data.size()),
			MODEL_ANIMATION_DEFINITION_VERSION);
		new_model_animation_data request = {};
		request.definition = get_model_animation_definition_index(subgroup_tag_from_name(name));
		EXPECT_NE(request.definition, NONE);
		request.location.location = {8192, 8192, 0};
		// Upright, as the editor places them.
		request.location.elevation = int16_t(0xC000);
		return new_model_animation(&request);
	}

	// The definition as its tag stores it now, and the maps after it.
	static model_animation_definition stored_definition(std::vector<uint8_t> *maps, const char *name = "hut beacon")
	{
		// Reads the tag file, not the loaded definition, so it shows what was really written. The
		// definition is swapped from its stored byte order; the maps are single bytes and need no
		// swapping.
		tag_index index = tag_file_find(MODEL_ANIMATION_DEFINITION_GROUP_TAG, subgroup_tag_from_name(name));
		std::vector<uint8_t> bytes(size_t(tag_file_get_size(index)));
		EXPECT_TRUE(tag_file_read(index, 0, int32_t(bytes.size()), bytes.data()));
		model_animation_definition stored;
		std::memcpy(&stored, bytes.data(), sizeof(stored));
		byte_swap_data("model animation", &stored, sizeof(stored), 1, model_animation_definition_bs_data);
		// All that follows the definition counts as maps, so an empty vector means the tag holds
		// the definition alone.
		maps->assign(bytes.begin() + int64_t(sizeof(stored)), bytes.end());
		return stored;
	}
};

TEST_F(ModelAnimationShadowsTest, ALightStraightDownShadesTheModelsBoxSeenFromAbove)
{
	const fixed ambient = FIXED_ONE / 10, shadow = FIXED_ONE / 4;
	light(ambient, shadow);
	int16_t animation_index = place(2);
	ASSERT_NE(animation_index, NONE);
	model_animation_data *animation = get_model_animation(animation_index);
	const model_data *model = get_model_data(animation->frame_model);
	// The two bounds corners are not taken to be in order, hence the minimum and maximum on each
	// axis.
	int32_t x0 = std::min(model->bounds[0].x, model->bounds[1].x),
			x1 = std::max(model->bounds[0].x, model->bounds[1].x);
	int32_t y0 = std::min(model->bounds[0].y, model->bounds[1].y),
			y1 = std::max(model->bounds[0].y, model->bounds[1].y);

	ASSERT_TRUE(calculate_model_animation_shadows(animation_index));
	const model_animation_definition *definition = get_model_animation_definition(animation->definition);
	// The calculation has to go through the frames and then put back the one that was showing.
	EXPECT_EQ(animation->frame, 0) << "the frame shown before";
	// One map pixel covers 64 world units, eight to a cell. Rounding at the box's edges may add or
	// drop a pixel.
	EXPECT_NEAR(definition->shadow_map_width, (x1 - x0) / 64, 1);
	EXPECT_NEAR(definition->shadow_map_height, (y1 - y0) / 64, 1);
	// Rows are padded to a multiple of four bytes: a width of 13 gives a stride of 16.
	EXPECT_EQ(definition->shadow_map_stride, (definition->shadow_map_width + 3) & ~3);
	// Offsets run from the animation's location to the box's low corner, within one pixel.
	EXPECT_NEAR(definition->shadow_map_x_offset, x0 - animation->location.location.x, 64);
	EXPECT_NEAR(definition->shadow_map_y_offset, y0 - animation->location.location.y, 64);
	ASSERT_EQ(definition->shadow_maps_size, 2 * definition->shadow_map_stride * definition->shadow_map_height);

	// The two lights are added and scaled to a byte. With FIXED_ONE as 65536 that is 6553 + 16384
	// = 22937, and 22937 * 255 >> 16 = 89.
	const uint8_t shade = uint8_t((int64_t(ambient) + shadow) * 255 >> 16);
	for (int16_t frame = 0; frame < 2; ++frame)
	{
		const uint8_t *map = get_model_animation_shadow_map(animation->definition, frame);
		ASSERT_NE(map, nullptr);
		// The outermost pixels are left out, because the box may cover them just in part.
		for (int32_t j = 1; j + 1 < definition->shadow_map_height; ++j)
			for (int32_t i = 1; i + 1 < definition->shadow_map_width; ++i)
				ASSERT_EQ(map[j * definition->shadow_map_stride + i], shade) << frame << ": " << i << "," << j;
	}

	// The tag holds the same fields and maps.
	std::vector<uint8_t> stored_maps;
	model_animation_definition stored = stored_definition(&stored_maps);
	EXPECT_EQ(stored.shadow_map_width, definition->shadow_map_width);
	EXPECT_EQ(stored.shadow_map_height, definition->shadow_map_height);
	EXPECT_EQ(stored.shadow_map_x_offset, definition->shadow_map_x_offset);
	EXPECT_EQ(stored.shadow_maps_offset, 1024);
	ASSERT_EQ(stored.shadow_maps_size, definition->shadow_maps_size);
	EXPECT_EQ(stored_maps,
		std::vector<uint8_t>(get_model_animation_shadow_map(animation->definition, 0),
			get_model_animation_shadow_map(animation->definition, 0) + definition->shadow_maps_size));

	// Again: the same maps, the first run's freed.
	ASSERT_TRUE(calculate_model_animation_shadows(animation_index));
	std::vector<uint8_t> again_maps;
	model_animation_definition again = stored_definition(&again_maps);
	// Both definitions come from the tag, so comparing all their bytes also catches a changed
	// offset or size.
	EXPECT_EQ(std::memcmp(&again, &stored, sizeof(again)), 0);
	EXPECT_EQ(again_maps, stored_maps);

	// Removed: the tag keeps only the definition.
	ASSERT_TRUE(clear_model_animation_shadow(animation->definition));
	// Clearing a single definition writes its tag too, unlike clearing them all at once in the
	// next test.
	model_animation_definition removed = stored_definition(&again_maps);
	EXPECT_EQ(removed.shadow_maps_size, 0);
	EXPECT_TRUE(again_maps.empty());
	EXPECT_EQ(get_model_animation_shadow_map(animation->definition, 0), nullptr);
}

// Clearing every definition empties their maps in memory only: the tags keep
// theirs, and the landscape under the animations is as it was before them.
TEST_F(ModelAnimationShadowsTest, ClearingEveryDefinitionLeavesTheirTagsAlone)
{
	// Taken before an animation is placed, as the state the landscape must return to.
	std::vector<uint8_t> landscape = tile_pixels(1);
	int16_t first = place(2), second = place(3, "hut windmill");
	ASSERT_NE(first, NONE);
	ASSERT_NE(second, NONE);
	std::vector<uint8_t> first_maps, second_maps;
	// These are the sample maps place() wrote; no calculation runs in this test.
	stored_definition(&first_maps);
	stored_definition(&second_maps, "hut windmill");
	ASSERT_FALSE(first_maps.empty());
	// The maps must be on the landscape before the clear, or the comparison after it would prove
	// nothing.
	apply_model_animation_shadow_maps(0, get_mesh_height());
	ASSERT_NE(tile_pixels(1), landscape) << "the animations darken the landscape";

	// Returns how many definitions were cleared, here one for each name.
	EXPECT_EQ(clear_all_model_animation_shadows(), 2);
	for (int16_t index : {first, second})
	{
		int16_t definition = get_model_animation(index)->definition;
		EXPECT_EQ(get_model_animation_definition(definition)->shadow_maps_size, 0);
		EXPECT_EQ(get_model_animation_shadow_map(definition, 0), nullptr);
	}
	EXPECT_EQ(tile_pixels(1), landscape);
	std::vector<uint8_t> maps;
	EXPECT_NE(stored_definition(&maps).shadow_maps_size, 0);
	EXPECT_EQ(maps, first_maps);
	stored_definition(&maps, "hut windmill");
	EXPECT_EQ(maps, second_maps);
}

struct empty_case
{
	const char *what;
	const char *name;
	int16_t frames;
	fixed ambient, shadow;
};

TEST_F(ModelAnimationShadowsTest, NoFramesOrNoShadowPixelGiveAnEmptyMap)
{
	// In the second case the lights add up to FIXED_ONE, which scales to 255, so no pixel is
	// darker than unshadowed ground.
	const empty_case cases[] = {
		{"no frames", "still", 0, FIXED_ONE / 10, FIXED_ONE / 4},
		{"shadow as light as the ground", "pale", 2, FIXED_ONE, 0},
	};
	for (const empty_case &c : cases)
	{
		light(c.ambient, c.shadow);
		int16_t animation_index = place(c.frames, c.name);
		ASSERT_NE(animation_index, NONE) << c.what;
		// Cleared first, so the warning found below comes from this calculation.
		clear_error();
		// An empty result still counts as success: the call returns true and leaves a warning.
		EXPECT_TRUE(calculate_model_animation_shadows(animation_index)) << c.what;
		EXPECT_EQ(get_pending_error(), _error_warning) << c.what;
		clear_error();
		std::vector<uint8_t> maps;
		model_animation_definition stored = stored_definition(&maps, c.name);
		// The second case's tag held sample maps until now, so this also shows that an empty
		// result replaces old maps.
		EXPECT_EQ(stored.shadow_maps_size, 0) << c.what;
		EXPECT_EQ(stored.shadow_map_width, 0) << c.what;
		EXPECT_TRUE(maps.empty()) << c.what;
		// The next case starts afresh: the animation goes, then the editor, then the lighting tag,
		// which light() writes again under the same name.
		delete_model_animation(animation_index);
		dispose_shadow_editor_for_document();
		tag_file_delete(tag_file_find(MESH_LIGHTING_GROUP_TAG, subgroup_tag_from_name("hut light")));
	}
}

TEST_F(ModelAnimationShadowsTest, WithoutLightingTheCommandIsRefused)
{
	int16_t animation_index = place(2);
	ASSERT_NE(animation_index, NONE);
	clear_error();
	// light() was not called, so the editor has no lighting; the refusal must come with an error,
	// not just a false result.
	EXPECT_FALSE(calculate_model_animation_shadows(animation_index));
	EXPECT_NE(get_pending_error(), _error_none);
	clear_error();
}
} // namespace
