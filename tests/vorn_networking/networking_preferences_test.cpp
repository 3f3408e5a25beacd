// The "networking" preferences: the defaults of a fresh start, the record as
// it lies on disk (big-endian, never with the game's password), and a stored
// record repaired or refused as every load checks it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bitmap_dialogs/entry_point_list_control.h"
#include "engine/data/engine_tag_fixture.h"
#include "vorn_networking/net_game_description.h"

namespace
{
// These tests write a preferences record into the tag store, load it through the game's own call
// and compare what comes out, or save through the game and inspect the stored bytes. The store
// helper bypasses the normal save, which lets a test plant values that a save might not write.
// Disposing the preferences between steps makes the next load start from storage. The fixture also
// clears the entry point cache, because the fallback map is chosen from it.
class NetworkingPreferences : public EngineTagTest
{
  protected:
	// The fallback map comes from the entry point cache: none is left from
	// another test's folder.
	void SetUp() override
	{
		EngineTagTest::SetUp();
		if (entry_point_cache_is_built()) dispose_entry_point_cache();
	}

	void TearDown() override
	{
		// The cache and the preferences go before the base fixture is torn down, the reverse of
		// the set-up order.
		if (entry_point_cache_is_built()) dispose_entry_point_cache();
		dispose_networking_preferences();
		EngineTagTest::TearDown();
	}

	// Stores the record (memory order) as the game would, big-endian.
	static void store(networking_preferences record)
	{
		// The record was passed by value, so swapping its bytes leaves the caller's copy in memory
		// order.
		byte_swap_data("test", &record, sizeof(record), 1, networking_preferences_bs_data.data());
		// An existing tag is reused and its data replaced, since the table test below stores a
		// record once per case in the same folder.
		tag_index index = stored_preferences_tag("networking");
		if (index == NONE) index = tag_file_create(four_cc("pref"), "networking", NETWORKING_PREFERENCES_VERSION);
		// A failed assertion here ends only this helper; the calling test carries on and its own
		// checks run next.
		ASSERT_NE(index, NONE);
		ASSERT_TRUE(tag_file_replace_data(&index, NETWORKING_PREFERENCES_VERSION, int32_t(sizeof(record)), &record));
	}

	static networking_preferences defaults(void)
	{
		networking_preferences record;
		default_networking_preferences(&record);
		return record;
	}

	// How often the log says a stored record was not used.
	static size_t warnings(void)
	{
		// The log keeps growing during a test, so callers compare the count before and after a
		// load instead of expecting a fixed number.
		const std::string text = log_text(), warning = "the stored networking preferences are not used";
		size_t count = 0;
		for (size_t at = text.find(warning); at != std::string::npos; at = text.find(warning, at + 1)) ++count;
		return count;
	}

	static uint32_t big_endian_32(const std::vector<uint8_t> &bytes, size_t offset)
	{
		// Each byte is widened to unsigned before it is shifted, which keeps a high top byte out
		// of the sign bit. The bytes 00 1F FF FF give 0x1FFFFF.
		return uint32_t(bytes[offset]) << 24 | uint32_t(bytes[offset + 1]) << 16 | uint32_t(bytes[offset + 2]) << 8 |
			bytes[offset + 3];
	}
};
} // namespace

TEST_F(NetworkingPreferences, AFreshStartGetsTheDefaultsAndASaveKeepsNoPassword)
{
	net_game_description description;
	new_player_data player;
	uint32_t protocol = 0;
	ASSERT_TRUE(load_networking_preferences(&description, &player, nullptr, &protocol));
	EXPECT_TRUE(net_game_name_is_valid(description.game_name));
	EXPECT_EQ(description.port, DEFAULT_NET_GAME_PORT);
	EXPECT_EQ(description.parameters.type, _game_type_network);
	EXPECT_EQ(player.preferred_team_index, NONE);
	EXPECT_EQ(player.flags, 1);
	EXPECT_EQ(player.captain_identifier, NONE);
	EXPECT_TRUE(player.appearance.name[0]);
	EXPECT_EQ(player.appearance.primary_color.red, 22936);
	EXPECT_EQ(player.appearance.secondary_color.blue, 6695);
	EXPECT_EQ(protocol, four_cc("Inet"));

	bounded_sprintf(description.game_name, "%s", "Night battle");
	bounded_sprintf(description.password, "%s", "hush");
	// Both the password text and its flag are set before the save, so the later checks show that
	// neither comes back.
	description.flags |= _net_game_has_password_flag;
	description.parameters.option_flags = 0x1FFFFF;
	new_game_data new_game = {};
	// The plug-in count travels in unused_42 and the list in encoded_plugin_list; both are set so
	// the save has something to carry over from the new game.
	new_game.parameters.unused_42 = 1;
	new_game.parameters.encoded_plugin_list[1] = 7;
	const uint32_t tcp = four_cc("Inet");
	save_networking_preferences(&description, &player, &new_game, &tcp);

	// The raw bytes are read without the loader, since a round trip alone would hide a wrong byte
	// order or offset.
	const std::vector<uint8_t> bytes = stored_preferences_bytes("networking");
	ASSERT_EQ(bytes.size(), size_t(SIZEOF_NETWORKING_PREFERENCES));
	EXPECT_EQ(std::string(reinterpret_cast<const char *>(bytes.data())), "Night battle");
	EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 96, bytes.begin() + 128), std::vector<uint8_t>(32, 0))
		<< "the game's password is never written";
	EXPECT_EQ(big_endian_32(bytes, 132), 0x1FFFFFu) << "option flags, big-endian";
	// Big-endian puts the port's high byte first, at 692; an unswapped record would have the low
	// byte there.
	EXPECT_EQ(bytes[692], DEFAULT_NET_GAME_PORT >> 8);
	EXPECT_EQ(big_endian_32(bytes, 836), four_cc("Inet"));
	EXPECT_EQ(bytes[843], 1) << "plug-in count";
	EXPECT_EQ(bytes[845], 7) << "plug-in list";

	// Read back by the next run.
	dispose_networking_preferences();
	// This description is left uninitialised, so the values checked below have to come from the
	// load. Null is passed for the outputs not wanted.
	net_game_description again;
	new_game_data restored = {};
	ASSERT_TRUE(load_networking_preferences(&again, nullptr, &restored, nullptr));
	EXPECT_STREQ(again.game_name, "Night battle");
	EXPECT_EQ(again.password[0], 0);
	EXPECT_EQ(again.flags & _net_game_has_password_flag, 0);
	EXPECT_EQ(again.parameters.option_flags, 0x1FFFFFu);
	EXPECT_EQ(restored.parameters.unused_42, 1);
	EXPECT_EQ(restored.parameters.encoded_plugin_list[1], 7);
}

TEST_F(NetworkingPreferences, AStoredRecordIsRepairedOrRefusedForTheDefaults)
{
	struct case_data
	{
		const char *name;
		// damage alters a good record before it is stored, and expect looks at what the load
		// returns. refused tells a record given up entirely, with a warning in the log, from one
		// repaired field by field in silence.
		std::function<void(networking_preferences *)> damage;
		std::function<void(const networking_preferences &)> expect;
		bool refused;
	};
	// The flag cases sit on either side of the limit: 0x1FFFFF fills bits 0 to 20 and is kept,
	// while 0x200000 is bit 21 alone and is dropped. The game name filled with 'g' has no
	// terminator; its last byte becomes one, leaving 31 letters.
	const case_data cases[] = {
		{"option flags 0x1FFFFF are kept",
			[](networking_preferences *r) { r->description.parameters.option_flags = 0x1FFFFF; },
			[](const networking_preferences &r) { EXPECT_EQ(r.description.parameters.option_flags, 0x1FFFFFu); },
			false},
		{"option flags 0x200000 become 0",
			[](networking_preferences *r) { r->description.parameters.option_flags = 0x200000; },
			[](const networking_preferences &r) { EXPECT_EQ(r.description.parameters.option_flags, 0u); }, false},
		{"scoring type 14 becomes 2", [](networking_preferences *r) { r->description.parameters.net_game_type = 14; },
			[](const networking_preferences &r) { EXPECT_EQ(r.description.parameters.net_game_type, 2); }, false},
		{"difficulty 9 becomes 2", [](networking_preferences *r) { r->description.parameters.difficulty_level = 9; },
			[](const networking_preferences &r) { EXPECT_EQ(r.description.parameters.difficulty_level, 2); }, false},
		{"another game type becomes a network game",
			[](networking_preferences *r) { r->description.parameters.type = 3; },
			[](const networking_preferences &r) { EXPECT_EQ(r.description.parameters.type, _game_type_network); },
			false},
		{"an unended game name is cut",
			[](networking_preferences *r) { std::memset(r->description.game_name, 'g', NET_GAME_NAME_SIZE); },
			[](const networking_preferences &r) { EXPECT_EQ(std::strlen(r.description.game_name), 31u); }, false},
		{"an unended player name is the system's",
			[](networking_preferences *r)
			{
				// Flags and team are changed along with the name to show that a bad name costs the
				// whole player part: 9 returns to 1 and team 4 to NONE, though the record as a
				// whole is not refused.
				std::memset(r->player.appearance.name, 'p', sizeof(r->player.appearance.name));
				r->player.flags = 9;
				r->player.preferred_team_index = 4;
			},
			[](const networking_preferences &r)
			{
				EXPECT_LT(std::strlen(r.player.appearance.name), sizeof(r.player.appearance.name));
				EXPECT_NE(r.player.appearance.name[0], 'p');
				EXPECT_EQ(r.player.flags, 1);
				EXPECT_EQ(r.player.preferred_team_index, NONE);
			},
			false},
		{"17 players in the game", [](networking_preferences *r) { r->description.player_count = 17; },
			[](const networking_preferences &r) { EXPECT_EQ(r.description.player_count, 1); }, true},
		{"17 plug-ins", [](networking_preferences *r) { r->plugin_count = 17; },
			[](const networking_preferences &r) { EXPECT_EQ(r.plugin_count, 0); }, true},
	};
	for (const case_data &c : cases)
	{
		SCOPED_TRACE(c.name);
		dispose_networking_preferences();
		networking_preferences record = defaults();
		// The name marks the stored record, so a load that fell back to the defaults can be
		// recognised. It is set before the damage, which in one case overwrites it.
		bounded_sprintf(record.description.game_name, "%s", "Stored game");
		c.damage(&record);
		store(record);
		const size_t warnings_before = warnings();
		net_game_description description;
		new_player_data player;
		new_game_data new_game = {};
		ASSERT_TRUE(load_networking_preferences(&description, &player, &new_game, nullptr));
		// The load hands the record out in pieces, so the parts that the cases check are put
		// together again here, with the plug-in count taken from unused_42.
		networking_preferences loaded = {};
		loaded.description = description;
		loaded.player = player;
		loaded.plugin_count = new_game.parameters.unused_42;
		c.expect(loaded);
		if (c.refused) EXPECT_STRNE(description.game_name, "Stored game");
		// The comparison works both ways: a refused record must add a warning, and a repaired one
		// must not.
		EXPECT_EQ(warnings() > warnings_before, c.refused) << log_text();
	}
}

TEST_F(NetworkingPreferences, ARememberedGameOnAMapNoLongerHereComesBackOnTheDefaultMap)
{
	networking_preferences record = defaults();
	// No map in this test has the tag "gone", so the load must succeed and put the default map in
	// its place.
	record.description.parameters.scenario_tag = four_cc("gone");
	bounded_sprintf(record.description.password, "%s", "kept?");
	store(record);
	net_game_description description;
	ASSERT_TRUE(load_networking_preferences(&description, nullptr, nullptr, nullptr));
	EXPECT_EQ(description.parameters.scenario_tag, DEFAULT_NET_GAME_MAP);
	// The password was planted by store and never passed through a save, so the load itself has to
	// clear it.
	EXPECT_EQ(description.password[0], 0);
}
