// The debug overlay's texts of the simulation: one line per spatial group
// (mode 4) with the strength the attack planner sent against it, one per
// supergroup (mode 5), and the planner's requests (mode 6), on the sample
// map's units.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/data/definitions.h"
#include "engine/graphics/screen.h"
#include "world_drawing/screen_debug_overlay.h"
#include "engine/map/objects.h"
#include "engine/simulation/groups/attack_ai.h"
#include "engine/simulation/groups/spatial_groups.h"
#include "engine/simulation/unit_game_fixture.h"
#include "engine/simulation/units/monster_definitions.h"

namespace
{
// Compares the debug texts with lines rebuilt from the simulation's own lists. The fixture sorts
// the sample map's units into two teams, builds the spatial groups, requests an attack with the
// whole first team and runs the planner, in that order, since the planner's results are kept per
// group. Each test then asks for one mode's text, splits it at its carriage returns and walks the
// matching list beside it, so the order and number of lines are checked as well as their words.
std::vector<std::string> lines_of(const char *text)
{
	std::vector<std::string> lines;
	std::string line;
	for (const char *c = text; *c; ++c)
		if (*c == '\r')
			lines.push_back(line), line.clear();
		else
			line += *c;
	// Text after the last carriage return is not put into the lines, so without this check it
	// would go unnoticed.
	EXPECT_TRUE(line.empty()) << "every line ends with a carriage return";
	return lines;
}

std::string formatted(const char *format, double a, double b, double c)
{
	char text[64];
	std::snprintf(text, sizeof(text), format, a, b, c);
	return text;
}

class ScreenDebugGroups : public UnitGameTest
{
  protected:
	void SetUp() override
	{
		UnitGameTest::SetUp();
		open_map();
		// Team 0 makes the attack and every other team counts as the second. Definitions are
		// reached by index and shared by units of a type, so setting one more than once does no
		// harm; equal class and strength make the planning independent of the map's unit types.
		for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
			if (const monster_data *unit = get_monster_data_if_used(i))
			{
				(unit->team_index == 0 ? first_team : second_team).push_back(i);
				monster_definition *definition = get_monster_definition(unit->monster_definition_index);
				definition->monster_class = 0;
				definition->strength = 10;
			}
		// With either side empty there would be no attacker or no target, and the tests would have
		// nothing to show.
		ASSERT_FALSE(first_team.empty());
		ASSERT_FALSE(second_team.empty());
		install_attack_ai_hooks(nullptr);
		build_spatial_groups();
		reset_attack_ai_requests();
		attack_ai_parameters parameters;
		initialize_attack_ai_parameters(&parameters);
		// The only request SetUp makes, holding the whole first team; the request test looks for
		// this count in the text.
		add_attack_ai_request(first_team.data(), int16_t(first_team.size()), &parameters);
		run_attack_ai();
	}

	void TearDown() override
	{
		install_attack_ai_hooks(nullptr);
		UnitGameTest::TearDown();
	}

	std::vector<int16_t> first_team, second_team;
};
}

TEST_F(ScreenDebugGroups, EachSpatialGroupHasALineWithTheStrengthSentAgainstIt)
{
	char text[SCREEN_DEBUG_TEXT_SIZE];
	std::vector<std::string> lines = lines_of(build_screen_debug_text(4, text));
	int32_t index = 0, groups_attacked = 0;
	for (const spatial_group *group = get_first_spatial_group(); group; group = group->next, ++index)
	{
		ASSERT_LT(size_t(index), lines.size());
		const std::string &line = lines[size_t(index)];
		// The closing space keeps the type's name from matching a longer one, and rfind from
		// position 0 accepts the head only at the line's start.
		std::string head =
			"#" + std::to_string(index) + " " + get_definition_name(get_monster_definition_group(), group->type) + " ";
		EXPECT_EQ(line.rfind(head, 0), 0u) << line;
		// Positions and radii are stored in 512ths of a world unit, so 1280 prints as 2.50.
		EXPECT_NE(
			line.find(formatted("(%3.2f,%3.2f) r==%3.2f", group->x / 512.0, group->y / 512.0, group->radius / 512.0)),
			std::string::npos)
			<< line;
		int32_t assigned, ratio;
		get_attack_ai_group_assignment(group, &assigned, &ratio);
		char power[64];
		// Strengths are printed in hexadecimal, so 100 reads 64. The ratio is fixed point with
		// 65536 as one: 98304 prints as 1.500.
		std::snprintf(
			power, sizeof(power), " pow==%x/%x==%3.3f", unsigned(assigned), unsigned(group->strength), ratio / 65536.0);
		EXPECT_EQ(line.substr(line.find(" pow==")), power) << line;
		groups_attacked += assigned > 0;
	}
	// The loop only proves that each group has a line; this rules out extra lines.
	EXPECT_EQ(size_t(index), lines.size());
	EXPECT_GT(index, 1);
	EXPECT_GT(groups_attacked, 0) << "the first team was sent against the second";
}

TEST_F(ScreenDebugGroups, EachSupergroupHasALineAndTheRequestsTheirText)
{
	char text[SCREEN_DEBUG_TEXT_SIZE];
	std::vector<std::string> lines = lines_of(build_screen_debug_text(5, text));
	int32_t index = 0;
	for (const spatial_supergroup *group = get_first_spatial_supergroup(); group; group = group->next, ++index)
	{
		ASSERT_LT(size_t(index), lines.size());
		char expected[128];
		// Here the whole line is compared, so its spacing and punctuation count too.
		std::snprintf(expected, sizeof(expected), "#%d @ (%3.2f,%3.2f) radius==%3.2f,rng==%3.2f,pow==%x", int(index),
			group->x / 512.0, group->y / 512.0, group->radius / 512.0, group->reach / 512.0, unsigned(group->strength));
		EXPECT_EQ(lines[size_t(index)], expected);
	}
	EXPECT_EQ(size_t(index), lines.size());
	// An empty list would pass the loop without a single comparison.
	EXPECT_GT(index, 0);

	char requests[SCREEN_DEBUG_TEXT_SIZE] = "";
	describe_attack_ai_requests(requests, sizeof(requests));
	// The buffer began empty, so this shows that the planner wrote something before the two texts
	// are compared.
	ASSERT_NE(requests[0], 0);
	EXPECT_STREQ(build_screen_debug_text(6, text), requests);
	EXPECT_NE(std::string(text).find("#" + std::to_string(first_team.size()) + " units"), std::string::npos) << text;
}

TEST_F(ScreenDebugGroups, ManyLinesEndOnAWholeLine)
{
	// More lines than the text holds: the last one kept is whole.
	char text[SCREEN_DEBUG_TEXT_SIZE];
	attack_ai_parameters parameters;
	initialize_attack_ai_parameters(&parameters);
	// These come on top of SetUp's request, each with a single unit, to overfill the text.
	for (int i = 0; i < 200; ++i) add_attack_ai_request(first_team.data(), 1, &parameters);
	std::string requests = build_screen_debug_text(6, text);
	EXPECT_LT(requests.size(), size_t(SCREEN_DEBUG_TEXT_SIZE));
	// A text cut down to almost nothing would also end on a whole line, so at least half of the
	// buffer must be used.
	EXPECT_GT(requests.size(), size_t(SCREEN_DEBUG_TEXT_SIZE) / 2);
	EXPECT_EQ(requests.back(), '\r');
}
