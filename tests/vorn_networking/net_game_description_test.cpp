// The net game description: its fixed bytes, the builder's password rule,
// the version it carries, the game name rule and the check a description
// from outside passes.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "tag_files/tag_files.h"
#include "vorn_networking/net_game_description.h"

namespace
{
// Prepares the parameters from which the tests build their descriptions; they then swap, damage or
// read the record. Only the game name test needs no description.
class NetGameDescription : public testing::Test
{
  protected:
	void SetUp() override
	{
		get_system_version();
		initialize_error_manager("game packets test");
		// The builder looks the map's name up in the tag store's entry
		// points; an empty store names none.
		initialize_tag_files();
		set_default_new_game_data(&parameters, _game_type_network, four_cc("none"));
	}

	// Closes the tag store that SetUp opened, so each test starts with a new one.
	void TearDown() override
	{
		tag_files_close();
	}

	new_game_parameter_data parameters = {};
};

TEST_F(NetGameDescription, StoredBigEndianFieldByField)
{
	net_game_description description;
	build_net_game_description(&description, "Game", "", &parameters, DEFAULT_NET_GAME_PORT, 0x10, 3);
	// The values have bytes that differ from one another where it matters, so a field left
	// unswapped or swapped at the wrong width shows in the table below.
	description.host_address = 0x7F000001;
	description.data_checksum = 0xA1B2C3D4;
	description.parameters.maximum_players = 8;
	// The swap works in place, so it is done on a copy and the original stays for the comparison
	// at the end.
	net_game_description stored = description;
	byte_swap_net_game_description(&stored);
	const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&stored);
	struct field
	{
		int32_t offset;
		std::vector<uint8_t> expected;
	};
	// These offsets pin the stored layout: adding, resizing or moving a field in the record shifts
	// them and fails here. The port 3453 is 13 * 256 + 125, hence 0x0D 0x7D. The 3 at offset 708
	// comes first because it is a single byte and has no order to swap.
	const field fields[] = {
		{0, {'G', 'a', 'm', 'e', 0}},
		{128, {0, 1}}, // the game type
		{146, {0, 8}}, // the most players
		{684, {0x7F, 0, 0, 1}},
		{688, {0x7F, 0xFF, 0xFF, 0xFF}},
		{692, {0x0D, 0x7D}}, // 3453
		{694, {0, 0x10}},
		{700, {0xA1, 0xB2, 0xC3, 0xD4}},
		{708, {3, 0, 0, 0}},
	};
	for (const field &f : fields)
		EXPECT_EQ(std::vector<uint8_t>(bytes + f.offset, bytes + f.offset + f.expected.size()), f.expected)
			<< "at " << f.offset;
	byte_swap_net_game_description(&stored);
	EXPECT_EQ(std::memcmp(&stored, &description, sizeof(description)), 0) << "a swap is its own inverse";
}

TEST_F(NetGameDescription, ThePasswordFlagFollowsThePassword)
{
	struct case_data
	{
		const char *password;
		uint16_t flags_given;
		uint16_t flags_kept;
	};
	// The flag is worked out from the password and not taken from the caller: an empty password
	// clears a flag that was given, and a password sets a missing one. The other bits pass
	// through, as 0x10 and 0x11 show.
	const case_data cases[] = {
		{"x", 0, _net_game_has_password_flag},
		{"secret", 0x10, 0x10 | _net_game_has_password_flag},
		{"", _net_game_has_password_flag, 0},
		{"", 0x11 | _net_game_has_password_flag, 0x11},
	};
	for (const case_data &c : cases)
	{
		net_game_description description;
		build_net_game_description(&description, "Game", c.password, &parameters, 1, c.flags_given, 1);
		EXPECT_EQ(description.flags, c.flags_kept) << "password '" << c.password << "'";
		EXPECT_STREQ(description.password, c.password);
		EXPECT_EQ(description.round_trip_time, UNKNOWN_ROUND_TRIP_TIME);
	}
}

TEST_F(NetGameDescription, LongNamesAreCutInsideTheirFields)
{
	const std::string long_name(80, 'n');
	net_game_description description;
	// Filling the record with 0xFF first makes any byte the builder fails to set visible.
	std::memset(&description, 0xFF, sizeof(description));
	build_net_game_description(&description, long_name.c_str(), long_name.c_str(), &parameters, 1, 0, 1);
	// Of the 80 letters 31 are kept, followed by the terminating zero.
	EXPECT_EQ(std::string(description.game_name), long_name.substr(0, 31));
	EXPECT_EQ(std::string(description.password), long_name.substr(0, 31));
	EXPECT_EQ(description.lobby_game_identifier, 0) << "the record starts zero-filled";
}

TEST_F(NetGameDescription, TheVersionIsInOptionBits18And19)
{
	net_game_description description;
	build_net_game_description(&description, "Game", "", &parameters, 1, 0, 1);
	const struct
	{
		uint32_t option_flags;
		int16_t version;
	} cases[] = {{0, 2}, {0x4, 2}, {0x40000, 3}, {0x80000, 4}, {0xC0004, 5}, {0x1FFFFF, 5}};
	// The version is 2 plus the two-bit number in bits 18 and 19. 0x40000 holds 1 there and gives
	// 3, 0xC0004 holds 3 and gives 5, and the bits around them change nothing.
	for (const auto &c : cases)
	{
		description.parameters.option_flags = c.option_flags;
		EXPECT_EQ(get_net_game_description_version(&description), c.version) << std::hex << c.option_flags;
	}
}

TEST_F(NetGameDescription, AGameNameNeedsSomethingPrinted)
{
	// Blanks, control characters and 0xA0, the no-break space of Latin-1, do not count as printed,
	// but one printed character among blanks is enough. In the last name the hex escape ends at
	// the t, which is no hex digit.
	const struct
	{
		const char *name;
		bool valid;
	} cases[] = {{"", false}, {"   ", false}, {"\t\r\n", false}, {"\xA0", false}, {"a", true}, {"  .  ", true},
		{"7", true}, {"\xE9t\xE9", true}};
	for (const auto &c : cases) EXPECT_EQ(net_game_name_is_valid(c.name), c.valid) << "'" << c.name << "'";
}

TEST_F(NetGameDescription, ADescriptionFromOutsideIsChecked)
{
	struct case_data
	{
		const char *name;
		// A plain function pointer is enough because the lambdas in the table capture nothing.
		void (*damage)(net_game_description *);
		bool accepted;
	};
	// The rows stand on both sides of each limit where they can: 16 players pass and 17 fail,
	// scoring type 13 passes and 14 fails. Names without a terminator are not a reason to refuse;
	// the check ends them in place.
	const case_data cases[] = {
		{"as built", [](net_game_description *) {}, true},
		{"unended names",
			[](net_game_description *d)
			{
				std::memset(d->game_name, 'g', sizeof(d->game_name));
				std::memset(d->map_name, 'm', sizeof(d->map_name));
				std::memset(d->password, 'p', sizeof(d->password));
			},
			true},
		{"16 players", [](net_game_description *d) { d->player_count = 16; }, true},
		{"17 players", [](net_game_description *d) { d->player_count = 17; }, false},
		{"at most 17 players", [](net_game_description *d) { d->parameters.maximum_players = 17; }, false},
		{"at most -1 players", [](net_game_description *d) { d->parameters.maximum_players = -1; }, false},
		{"scoring type 13", [](net_game_description *d) { d->parameters.net_game_type = 13; }, true},
		{"scoring type 14", [](net_game_description *d) { d->parameters.net_game_type = 14; }, false},
		{"difficulty 5", [](net_game_description *d) { d->parameters.difficulty_level = 5; }, false},
		{"difficulty -1", [](net_game_description *d) { d->parameters.difficulty_level = -1; }, false},
		{"16 plug-ins", [](net_game_description *d) { d->parameters.unused_42 = 16; }, true},
		{"17 plug-ins", [](net_game_description *d) { d->parameters.unused_42 = 17; }, false},
	};
	for (const case_data &c : cases)
	{
		net_game_description description;
		build_net_game_description(&description, "Game", "", &parameters, 1, 0, 1);
		c.damage(&description);
		// Without this the error of a refused row would still be pending when the next row is
		// judged.
		clear_error();
		EXPECT_EQ(check_net_game_description(&description, "test"), c.accepted) << c.name;
		EXPECT_EQ(get_pending_error() == _error_data_corrupted, !c.accepted) << c.name;
		// The names must end inside their fields in refused descriptions too, so this holds for
		// every row.
		EXPECT_LT(std::strlen(description.game_name), sizeof(description.game_name)) << c.name;
		EXPECT_LT(std::strlen(description.map_name), sizeof(description.map_name)) << c.name;
		EXPECT_LT(std::strlen(description.password), sizeof(description.password)) << c.name;
	}
}
}
