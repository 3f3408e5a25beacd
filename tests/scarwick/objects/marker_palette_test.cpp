// The Marker Palette dialogs' logic over the sample map: the rows and their
// texts, adding, editing (which resolves the entry again), deleting and
// thinning out entries.
#include <deque>
#include <string>
#include <vector>

#include "engine/simulation/world_effects/scenery.h"
#include "scarwick/marker_editing_fixture.h"
#include "scarwick/objects/marker_palette.h"
#include "scarwick/document/prompts.h"

namespace
{
struct flags_case
{
	int16_t flags;
	const char *text;
};

TEST(MarkerPaletteRows, FlagsReadAsTheirAbbreviationsJoined)
{
	// Texts are joined from the lowest bit up. 0x11 is bits 0 and 4, so Unc and Amb; 0x3F sets all
	// six. Bits 2 and 3 differ only in case, vet for 0x4 and VET for 0x8, so a comparison that
	// ignores case would miss a mix-up.
	const flags_case cases[] = {
		{0, ""}, {0x11, "Unc / Amb"}, {0x1, "Unc"}, {0x3F, "Unc / Tra / vet / VET / Amb / Hun"}, {0x8, "VET"}};
	for (const flags_case &c : cases) EXPECT_EQ(get_palette_entry_flags_text(c.flags), c.text) << c.flags;
}

// The dialogs as a test answers them.
std::deque<tag_index> tags_to_pick;
// Used up from the front, one per question. The callbacks capture nothing, so they reach a test's
// answers through these variables at file scope.
std::deque<prompt_answer> answers;
std::vector<std::string> questions;
// What the entry dialog does to the entry it is given; returning false stands for Cancel.
std::function<bool(marker_palette_entry *)> entry_edit;

// Puts scripted answers in place of the dialogs. A test queues its tags and answers beforehand,
// calls the palette function, then looks at the palette and at the questions asked.
class MarkerPaletteFixture : public MarkerEditingFixture
{
  protected:
	void SetUp() override
	{
		MarkerEditingFixture::SetUp();
		// These outlive a single test, so leftovers from the one before would otherwise answer
		// this one's dialogs.
		tags_to_pick.clear(), answers.clear(), questions.clear();
		entry_edit = [](marker_palette_entry *) { return true; };
		// Static because only its address is handed over, and it is used long after SetUp has
		// returned.
		static const editor_prompt_procedures prompts = {[](const char *, tag, tag_filter_procedure, void *)
			{
				// An empty queue acts as Cancel, so a dialog the test did not expect can't pick a
				// tag by accident.
				if (tags_to_pick.empty()) return tag_index(NONE);
				tag_index index = tags_to_pick.front();
				tags_to_pick.pop_front();
				return index;
			},
			nullptr, nullptr, nullptr, nullptr,
			[](const char *text, const char *, prompt_question_buttons)
			{
				// Recorded before the answer is looked up, so a question counts even when no
				// answer was queued.
				questions.push_back(text);
				if (answers.empty()) return _prompt_answer_cancel;
				prompt_answer answer = answers.front();
				answers.pop_front();
				return answer;
			}};
		install_editor_prompt_procedures(&prompts);
		install_marker_palette_entry_editor(
			[](marker_palette_entry *entry, uint16_t, tag) { return entry_edit(entry); });
	}

	void TearDown() override
	{
		// Taken out before the base fixture is torn down, the reverse of the order in SetUp.
		install_editor_prompt_procedures(nullptr);
		install_marker_palette_entry_editor(nullptr);
		MarkerEditingFixture::TearDown();
	}

	// The type must have at least one entry, as front() of an empty vector is undefined.
	static marker_palette_row first_row(int16_t type)
	{
		return get_marker_palette_rows(type).front();
	}
};

struct columns_case
{
	int16_t type;
	std::vector<std::string> titles;
	bool editor;
};

TEST_F(MarkerPaletteFixture, EachTypeListsItsColumnsAndHasItsEntryEditor)
{
	const columns_case cases[] = {{_marker_observer, {"Team", "Count"}, true},
		{_marker_scenery, {"Tag", "Name", "Team", "Count"}, true},
		{_marker_unit, {"Tag", "Name", "Team", "Count", "Flags"}, true},
		{_marker_sound_source, {"Tag", "Name", "Count"}, true}, {_marker_model, {"Tag", "Name", "Count"}, false},
		{_marker_projectile, {"Tag", "Name", "Count"}, true},
		{_marker_model_animation, {"Tag", "Name", "Count"}, true}};
	for (const columns_case &c : cases)
	{
		EXPECT_EQ(get_marker_palette_column_titles(c.type), c.titles) << c.type;
		uint16_t sections = 0;
		tag group;
		// The return value says whether the type has an entry editor. The model type lists columns
		// like the others but has none.
		EXPECT_EQ(get_marker_palette_entry_sections(c.type, &sections, &group), c.editor) << c.type;
	}
	uint16_t sections;
	tag group;
	ASSERT_TRUE(get_marker_palette_entry_sections(_marker_observer, &sections, &group));
	EXPECT_EQ(sections, _palette_section_team) << "the observer's dialog shows only its team";
}

TEST_F(MarkerPaletteFixture, RowsShowTagNameTeamAndCount)
{
	std::vector<marker_palette_row> rows = get_marker_palette_rows(_marker_scenery);
	ASSERT_EQ(rows.size(), 3u);
	EXPECT_EQ(get_marker_palette_row_texts(rows[0]), (std::vector<std::string>{"oatr", "oak tree", "-1", "2"}));
	std::vector<std::string> banner = get_marker_palette_row_texts(rows[2]);
	// The banner's tag text is left out of the comparison below, which starts at the second
	// column.
	ASSERT_EQ(banner.size(), 4u);
	EXPECT_EQ(std::vector<std::string>(banner.begin() + 1, banner.end()),
		(std::vector<std::string>{"sample banner", "-1", "1"}));
	EXPECT_EQ(get_marker_palette_row_texts(first_row(_marker_observer)), (std::vector<std::string>{"0", "1"}));
	std::vector<std::string> unit = get_marker_palette_row_texts(first_row(_marker_unit));
	ASSERT_EQ(unit.size(), 5u);
	EXPECT_EQ(unit[1], "warrior");
}

TEST_F(MarkerPaletteFixture, AddAsksForATagAndAddsAResolvedEntry)
{
	tag_index boulder = tag_file_find(SCENERY_DEFINITION_GROUP_TAG, subgroup_tag_from_name("boulder"));
	ASSERT_NE(boulder, NONE);
	// Cancel at the tag adds nothing; so does Cancel in the entry dialog.
	EXPECT_FALSE(add_marker_palette_entry_of_type(_marker_scenery));
	// The call above found no queued tag and so was cancelled at the first dialog. This time the
	// tag is given and the entry dialog refuses, so the second way out is tried.
	tags_to_pick.push_back(boulder);
	entry_edit = [](marker_palette_entry *) { return false; };
	EXPECT_FALSE(add_marker_palette_entry_of_type(_marker_scenery));
	EXPECT_EQ(count_marker_palette_entries(_marker_scenery), 3);

	tags_to_pick.push_back(boulder);
	entry_edit = [](marker_palette_entry *entry)
	{
		entry->team_index = 3;
		return true;
	};
	ASSERT_TRUE(add_marker_palette_entry_of_type(_marker_scenery));
	ASSERT_EQ(count_marker_palette_entries(_marker_scenery), 4);
	const marker_palette_entry *added = get_marker_palette_entry(_marker_scenery, 3);
	EXPECT_EQ(added->team_index, 3);
	EXPECT_EQ(added->definition_tag, subgroup_tag_from_name("boulder"));
	// The entry's tag has been resolved to a definition; without that a marker placed from it
	// would have nothing to show.
	EXPECT_NE(added->definition_index, NONE);
	// A marker of it shows at once.
	set_mesh_tool_palette_selection(_mesh_tool_place_scenery, 4);
	world_point3d where = ground_at(70, 70);
	EXPECT_NE(place_marker_with_tool(_mesh_tool_place_scenery, &where, 0, true), NONE);
	// The observer asks for no tag.
	ASSERT_TRUE(add_marker_palette_entry_of_type(_marker_observer));
}

TEST_F(MarkerPaletteFixture, EditingAnEntrysTagResolvesItAgain)
{
	marker_palette_row oak = first_row(_marker_scenery);
	int16_t boulder_definition = get_marker_palette_entry(_marker_scenery, 1)->definition_index;
	int16_t oak_definition = get_marker_palette_entry(_marker_scenery, 0)->definition_index;
	// If both tags led to the same definition, the check after the edit would pass without
	// anything having been resolved again.
	ASSERT_NE(boulder_definition, oak_definition);
	entry_edit = [](marker_palette_entry *entry)
	{
		entry->definition_tag = subgroup_tag_from_name("boulder");
		entry->team_index = 1;
		return true;
	};
	ASSERT_TRUE(edit_marker_palette_entries(oak));
	const marker_palette_entry *edited = get_marker_palette_entry(_marker_scenery, 0);
	EXPECT_EQ(edited->definition_tag, subgroup_tag_from_name("boulder"));
	EXPECT_EQ(edited->team_index, 1);
	// The edit changed just the tag and the team, so the new index can only come from resolving
	// the tag again after the dialog.
	EXPECT_EQ(edited->definition_index, boulder_definition);
	// Its markers keep their palette index.
	EXPECT_EQ(markers_of_type(_marker_scenery)[0].palette_index, 0);
	// The Model type has no entry editor.
	EXPECT_FALSE(edit_marker_palette_entries(first_row(_marker_model)));
}

TEST_F(MarkerPaletteFixture, DeletingAsksAndRemovesTheEntryWithItsMarkers)
{
	marker_palette_row oak = first_row(_marker_scenery);
	answers.push_back(_prompt_answer_no);
	EXPECT_FALSE(delete_marker_palette_entries({oak}));
	ASSERT_EQ(questions.size(), 1u);
	// A single entry is named by its tag in the question; several are given as a number, as the
	// last part of this test shows.
	EXPECT_EQ(questions[0], "Are you sure you want to delete oatr?");
	EXPECT_EQ(count_marker_palette_entries(_marker_scenery), 3);

	answers.push_back(_prompt_answer_yes);
	ASSERT_TRUE(delete_marker_palette_entries({oak}));
	EXPECT_EQ(count_marker_palette_entries(_marker_scenery), 2);
	std::vector<marker_data> left = markers_of_type(_marker_scenery);
	// Of the four scenery markers two were oaks. The boulder's index goes from 1 to 0 and the
	// banner's from 2 to 1.
	ASSERT_EQ(left.size(), 2u) << "the oak trees went with their entry";
	EXPECT_EQ(left[0].palette_index, 0) << "the boulder's markers moved down";
	EXPECT_EQ(left[1].palette_index, 1) << "and the banner's";
	EXPECT_NE(get_object_if_used(left[0].object_index), nullptr);

	answers.push_back(_prompt_answer_yes);
	// Both rows are fetched before anything is deleted. Removing one entry renumbers those after
	// it, yet the single call has to remove the two that were chosen.
	std::vector<marker_palette_row> both = {first_row(_marker_unit), get_marker_palette_rows(_marker_unit)[1]};
	ASSERT_TRUE(delete_marker_palette_entries(both));
	EXPECT_EQ(questions.back(), "Are you sure you want to delete these 2 marker palette entries?");
	EXPECT_EQ(count_marker_palette_entries(_marker_unit), 0);
	EXPECT_TRUE(markers_of_type(_marker_unit).empty());
}

TEST_F(MarkerPaletteFixture, ReduceRemovesAboutOneMarkerInTen)
{
	for (int32_t i = 0; i < 100; ++i)
	{
		// With i below 100 the x cell runs from 10 to 109 and i / 100 stays 0, so the markers
		// stand in one row at y cell 110.
		world_point3d where = ground_at(10 + i % 100, 10 + (i / 100) * 2 + 100);
		place_marker(_marker_observer, 1, &where, 0, false, true);
	}
	size_t before = markers_of_type(_marker_observer).size();
	// The hundred placed here and the one the sample map has.
	ASSERT_EQ(before, 101u);
	int32_t removed = reduce_marker_palette_entry(first_row(_marker_observer));
	EXPECT_EQ(markers_of_type(_marker_observer).size(), before - size_t(removed));
	EXPECT_GT(removed, 0);
	// One in ten of 101 is about ten; the bounds accept 1 to 29, so the test doesn't hang on an
	// exact number.
	EXPECT_LT(removed, 30);
}
}
