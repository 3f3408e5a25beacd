// Lobby log-in data: the challenge answer, the login record from the
// preferences, the preferences' defaults and validation (a password is never
// kept), the lobby host setting and the lobby player data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/data/engine_tag_fixture.h"
#include "engine/data/preferences.h"
#include "metaserver_lib/client/common/metaserver_login.h"

namespace
{
// Checks the data a client prepares before and after talking to the lobby: the answer to a
// password challenge, the host setting, the player data and the stored preferences. The first
// tests are pure calls on local buffers. The later ones share a preferences fixture: change()
// edits and saves the stored record, the function under test runs, and stored() loads the record
// again to see what was kept. The password is followed throughout, since it may reach the login
// record but not the stored preferences.
std::vector<uint8_t> reply_for(const char *password, const uint8_t *challenge, int16_t type, bool *known = nullptr)
{
	uint8_t reply[METASERVER_CHALLENGE_SIZE];
	// The filler shows any byte the builder leaves unwritten. The unknown types below expect
	// sixteen zeros, so even a failed call has to clear the reply.
	std::memset(reply, 0xEE, sizeof(reply));
	bool result = build_metaserver_password_reply(password, challenge, reply, type);
	if (known) *known = result;
	return std::vector<uint8_t>(reply, reply + METASERVER_CHALLENGE_SIZE);
}

std::vector<uint8_t> stepped_challenge(void)
{
	std::vector<uint8_t> challenge(METASERVER_CHALLENGE_SIZE);
	// Gives 0x00, 0x10, 0x20 up to 0xF0, so every position differs and half of the bytes are
	// negative when read as signed.
	for (int i = 0; i < METASERVER_CHALLENGE_SIZE; ++i) challenge[size_t(i)] = uint8_t(i * 0x10);
	return challenge;
}
}

TEST(MetaserverLogin, ChallengeAnswers)
{
	std::vector<uint8_t> challenge = stepped_challenge();
	// The mixed answers were worked out by hand from the three steps (pad
	// with 0x2A, exclusive-or with the challenge, chain the exclusive-or,
	// then the complemented signed products).
	struct case_data
	{
		const char *name;
		const char *password;
		int16_t type;
		bool known;
		std::vector<uint8_t> reply;
	} cases[] = {
		{"plain, three characters", "abc", 0, true, {'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
		{"plain, sixteen characters", "0123456789abcdefXYZ", 0, true,
			{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'}},
		{"mixed, empty", "", 1, true,
			{0x00, 0xff, 0x2f, 0x49, 0xbf, 0xb9, 0x0f, 0x89, 0x7f, 0x39, 0xcf, 0x09, 0x3f, 0xb9, 0x8f, 0x89}},
		{"mixed, secret", "secret", 1, true,
			{0x73, 0x4d, 0x3e, 0x4d, 0xc5, 0x61, 0x59, 0x23, 0x7d, 0x83, 0x0d, 0xf3, 0xdd, 0x03, 0x4d, 0xf3}},
		{"unknown type", "secret", 2, false, std::vector<uint8_t>(16, 0)},
		{"negative type", "secret", -1, false, std::vector<uint8_t>(16, 0)},
	};
	// A plain answer is the password itself, filled with zeros to sixteen bytes or cut there:
	// "0123456789abcdefXYZ" loses its XYZ. The challenge plays no part in it.
	for (const case_data &c : cases)
	{
		SCOPED_TRACE(c.name);
		bool known = false;
		EXPECT_EQ(reply_for(c.password, challenge.data(), c.type, &known), c.reply);
		EXPECT_EQ(known, c.known);
	}
}

TEST(MetaserverLogin, TheMixedAnswerDependsOnEveryChallengeByteAndThePassword)
{
	std::vector<uint8_t> challenge = stepped_challenge();
	std::vector<uint8_t> base = reply_for("secret", challenge.data(), 1);
	EXPECT_NE(reply_for("secreT", challenge.data(), 1), base);
	for (int i = 0; i < METASERVER_CHALLENGE_SIZE; ++i)
	{
		std::vector<uint8_t> changed = challenge;
		// One flipped bit at each position in turn has to change the answer, so no byte of the
		// challenge is ignored.
		changed[size_t(i)] ^= 0x01;
		EXPECT_NE(reply_for("secret", changed.data(), 1), base) << i;
	}
}

TEST(MetaserverLogin, LobbyHostsNameTheirPortOrTakeTheLobbysOwn)
{
	// Without a colon the port is 6321. With one, the rest must be a whole decimal number from 1
	// to 65535, so 0, 65536, "12x" and nothing at all are refused, as is an empty name before the
	// colon.
	struct case_data
	{
		const char *host;
		bool accepted;
		const char *name;
		uint16_t port;
	} cases[] = {
		{"lobby.example", true, "lobby.example", 6321},
		{"127.0.0.1:40123", true, "127.0.0.1", 40123},
		{"127.0.0.1:0", false, "", 0},
		{"127.0.0.1:65536", false, "", 0},
		{"127.0.0.1:12x", false, "", 0},
		{"127.0.0.1:", false, "", 0},
		{"", false, "", 0},
		{":6321", false, "", 0},
	};
	for (const case_data &c : cases)
	{
		SCOPED_TRACE(c.host);
		char name[METASERVER_HOST_NAME_LENGTH];
		uint16_t port = 0;
		EXPECT_EQ(parse_metaserver_host(c.host, name, &port), c.accepted);
		// The name and port are checked only for an accepted host; nothing is promised about them
		// after a refusal.
		if (!c.accepted) continue;
		EXPECT_STREQ(name, c.name);
		EXPECT_EQ(port, c.port);
	}
}

TEST(MetaserverLogin, PlayerDataCarriesTheAppearanceAndIsReadOnlyWhenItsLengthIsExact)
{
	player_appearance_data appearance = {};
	appearance.icon_frame = 5;
	appearance.sort_order = 9;
	std::strcpy(appearance.name, "Ardent");
	std::strcpy(appearance.team_name, "Wolves");
	appearance.primary_color = {0x1111, 0x2222, 0x3333, 0x4444};
	appearance.secondary_color = {0x5555, 0x6666, 0x7777, 0x8888};
	// The spare 8 bytes keep the lengths "one byte more" and "over the limit" inside the array, so
	// the refusals are tested without reading past it.
	uint8_t data[MAXIMUM_METASERVER_PLAYER_DATA_SIZE + 8] = {};
	int32_t length = build_metaserver_player_data(data, &appearance, 1);
	// 38 fixed bytes, then "Ardent" and "Wolves" with their zeros.
	ASSERT_EQ(length, 38 + 7 + 7);
	EXPECT_EQ(data[0], 5);
	EXPECT_EQ(data[1], 9);
	EXPECT_EQ(data[3], 1) << "the state is big-endian";
	EXPECT_EQ(data[4], 0x11);
	EXPECT_STREQ(reinterpret_cast<const char *>(data + 38), "Ardent");

	player_appearance_data read = {};
	int16_t state = 0;
	ASSERT_TRUE(read_metaserver_player_data(data, length, &read, &state));
	// Both records start zeroed, so the comparison also covers the bytes behind the end of each
	// name.
	EXPECT_EQ(0, std::memcmp(&read, &appearance, sizeof(read)));
	EXPECT_EQ(state, 1);
	// The length must match the fixed part and both texts exactly, since trailing bytes are
	// refused just as missing ones are.
	struct case_data
	{
		const char *name;
		int32_t length;
	} refused[] = {{"one byte more", length + 1}, {"one byte less", length - 1}, {"only the head", 38}, {"nothing", 0},
		{"over the limit", MAXIMUM_METASERVER_PLAYER_DATA_SIZE + 1}};
	for (const case_data &c : refused)
		EXPECT_FALSE(read_metaserver_player_data(data, c.length, &read, &state)) << c.name;
	// A name that would not end inside a player's name field.
	uint8_t long_name[MAXIMUM_METASERVER_PLAYER_DATA_SIZE] = {};
	std::memset(long_name + 38, 'n', 40);
	// The 40 letters and their zero take 41 bytes, and the empty team name one more. The total is
	// therefore exact, and only the size of the name field can cause the refusal.
	EXPECT_FALSE(read_metaserver_player_data(long_name, 38 + 41 + 1, &read, &state));
}

// Gives the tests two ways to the stored record, each loading it and disposing of it again, so no
// test holds on to a loaded copy while the function under test works on the same preferences.
class MetaserverPreferences : public EngineTagTest
{
  protected:
	static metaserver_preferences stored(void)
	{
		metaserver_preferences preferences;
		// The record is copied out before the dispose, because the loaded memory is not to be used
		// after it.
		std::memcpy(&preferences, load_preferences(get_metaserver_preferences_definition()), sizeof(preferences));
		dispose_preferences(get_metaserver_preferences_definition());
		return preferences;
	}

	// Takes a plain function pointer, so the edits passed in cannot capture locals; tests that
	// need a case's values hand them over in static variables.
	static void change(void (*edit)(metaserver_preferences *))
	{
		auto *preferences =
			static_cast<metaserver_preferences *>(load_preferences(get_metaserver_preferences_definition()));
		// The edit works on the loaded record in place, and only the save that follows makes it
		// last beyond the dispose.
		edit(preferences);
		save_preferences(get_metaserver_preferences_definition());
		dispose_preferences(get_metaserver_preferences_definition());
	}
};

TEST_F(MetaserverPreferences, DefaultsAndTheRecordsSize)
{
	metaserver_preferences preferences = stored();
	EXPECT_EQ(preferences.flags, 3);
	EXPECT_EQ(preferences.last_room_id, 0);
	EXPECT_EQ(preferences.user_id, NONE);
	EXPECT_EQ(preferences.search_game_type, NONE);
	for (int16_t filter : preferences.search_filters) EXPECT_EQ(filter, 2);
	EXPECT_STREQ(preferences.password, "");
	EXPECT_STREQ(preferences.search_game_name, "");
	// The record is stored as raw bytes, so a changed size would mean that its layout had moved.
	EXPECT_EQ(get_metaserver_preferences_definition()->size, 436);
}

TEST_F(MetaserverPreferences, TheLoginRecordFollowsTheFlagsAndThePasswordIsNeverStored)
{
	// Bit 2 of the stored flags withholds the user id: flags 3 send NONE although 77 is stored,
	// flags 1 send 77. A stored NONE goes out as 0. Bit 8 becomes login flag 1, while bit 4 sets
	// nothing in the login record.
	struct case_data
	{
		const char *name;
		int16_t flags;
		int32_t stored_user_id;
		int32_t sent_user_id;
		int32_t login_flags;
	} cases[] = {
		{"user id forgotten", 3, 77, NONE, 0},
		{"user id remembered", 1, 77, 77, 0},
		{"no user id yet is sent as 0", 1, NONE, 0, 0},
		{"change appearance", 1 | 8, 5, 5, 1},
		{"remember password asked for", 1 | 4, 5, 5, 0},
	};
	for (const case_data &c : cases)
	{
		SCOPED_TRACE(c.name);
		// The lambda below has no captures, so it reads the case through this static.
		static case_data current;
		current = c;
		change(
			[](metaserver_preferences *p)
			{
				p->flags = current.flags;
				p->user_id = current.stored_user_id;
				std::strcpy(p->host, "127.0.0.1:40000");
				p->last_room_id = 4;
			});
		login_data login;
		uint8_t player_data[40] = {};
		char host[METASERVER_HOST_NAME_LENGTH];
		int16_t room = NONE;
		// The name and password come from the caller, the host and room from the stored
		// preferences. The call also writes preferences, which is why the stored record is
		// examined afterwards.
		ASSERT_TRUE(build_metaserver_login_data(&login, player_data, 40, "Ardent", "hunter2", host, &room));
		EXPECT_EQ(login.remembered_user_id, c.sent_user_id);
		EXPECT_EQ(login.flags, c.login_flags);
		EXPECT_STREQ(login.game_identifier, "VORN");
		EXPECT_STREQ(login.build_date, "Aug 31 2001");
		EXPECT_STREQ(login.build_time, "12:24:12");
		EXPECT_EQ(login.description_size, 712);
		EXPECT_STREQ(login.password, "hunter2");
		// The host comes back as stored, with its port still attached; splitting it is left to
		// parse_metaserver_host.
		EXPECT_STREQ(host, "127.0.0.1:40000");
		EXPECT_EQ(room, 4);
		metaserver_preferences after = stored();
		EXPECT_STREQ(after.user_name, "Ardent");
		// Compares the whole field and not just the string, so characters behind a leading zero
		// would be found too.
		EXPECT_EQ(std::string(after.password, sizeof(after.password)), std::string(sizeof(after.password), '\0'));
	}
	// Nothing of the password reaches the stored preferences at all.
	for (const auto &entry : std::filesystem::recursive_directory_iterator("."))
	{
		if (!entry.is_regular_file()) continue;
		std::string bytes = read_whole_file(entry.path().c_str());
		EXPECT_EQ(bytes.find("hunter2"), std::string::npos) << entry.path();
	}
}

TEST_F(MetaserverPreferences, TheLogInDialogsChoicesAreKeptButNeverThePassword)
{
	// Bit 1 is set in every case, bit 4 follows the choice, and the other bits stay: 2 becomes 7
	// when remembering, 5 becomes 1 and 8 becomes 9 when not.
	struct case_data
	{
		bool remember;
		int16_t flags_before;
		int16_t flags_after;
	} cases[] = {{true, 2, 1 | 2 | 4}, {false, 1 | 4, 1}, {false, 8, 1 | 8}};
	for (const case_data &c : cases)
	{
		static int16_t flags_before;
		flags_before = c.flags_before;
		change(
			[](metaserver_preferences *p)
			{
				p->flags = flags_before;
				// Nine letters and a zero stand in the password field beforehand, so the check
				// below proves that storing the choice wipes an old password instead of merely not
				// adding one.
				std::memcpy(p->password, "left-over", 10);
			});
		store_metaserver_log_in_choice("Ardent", c.remember);
		char name[METASERVER_USER_NAME_LENGTH];
		int16_t flags = 0;
		get_stored_metaserver_user_name(name, &flags);
		EXPECT_STREQ(name, "Ardent");
		EXPECT_EQ(flags, c.flags_after) << c.remember;
		metaserver_preferences after = stored();
		EXPECT_EQ(std::string(after.password, sizeof(after.password)), std::string(sizeof(after.password), '\0'));
	}
}

TEST_F(MetaserverPreferences, SavingTheStateKeepsTheUserIdOnlyWhenAskedTo)
{
	change([](metaserver_preferences *p) { p->flags = 3; });
	// The flags are 3, so the id 1234 is dropped and NONE stays stored. The null query is
	// accepted.
	save_metaserver_state(6, "lobby.example", nullptr, 1234);
	metaserver_preferences preferences = stored();
	EXPECT_EQ(preferences.last_room_id, 6);
	EXPECT_STREQ(preferences.host, "lobby.example");
	EXPECT_EQ(preferences.user_id, NONE);
	change([](metaserver_preferences *p) { p->flags = 1; });
	metaserver_game_search_query query = {};
	query.game_type = 4;
	query.first_filter = 0;
	query.fifth_filter = 1;
	std::strcpy(query.map_name, "Forest Heart");
	// NONE for the room means no change, so 6 from the first call survives. With bit 2 now clear,
	// the user id is stored.
	save_metaserver_state(NONE, nullptr, &query, 1234);
	preferences = stored();
	EXPECT_EQ(preferences.last_room_id, 6);
	EXPECT_EQ(preferences.user_id, 1234);
	metaserver_game_search_query read;
	ASSERT_TRUE(get_stored_metaserver_search_query(&read));
	// The query was saved with 0 here but reads back as NONE: this field is not taken from what
	// was saved.
	EXPECT_EQ(read.first, NONE);
	EXPECT_EQ(read.game_type, 4);
	EXPECT_EQ(read.first_filter, 0);
	EXPECT_EQ(read.fifth_filter, 1);
	EXPECT_STREQ(read.map_name, "Forest Heart");
	EXPECT_TRUE(metaserver_search_query_asks(&read));
	// With no game type and no map name left the query asks for nothing, although its filters
	// still hold 0 and 1.
	read.game_type = NONE;
	read.map_name[0] = 0;
	EXPECT_FALSE(metaserver_search_query_asks(&read));
}

TEST_F(MetaserverPreferences, ValidationRepairsWhatItCannotUse)
{
	change(
		[](metaserver_preferences *p)
		{
			// The fill leaves no terminating zero in the field, so a plain strlen on it would run
			// on into the next one.
			std::memset(p->host, 'h', sizeof(p->host));
			std::memset(p->user_name, 'u', sizeof(p->user_name));
			std::memcpy(p->password, "stored-elsewhere", sizeof(p->password));
			p->flags = 99;
			std::memset(p->search_map_name, 'm', sizeof(p->search_map_name));
			p->search_game_type = -7;
			// 3 and -1 lie outside the range 0 to 2 and come back as 2, while the three values
			// inside it pass unchanged.
			const int16_t filters[5] = {3, -1, 0, 1, 2};
			std::memcpy(p->search_filters, filters, sizeof(filters));
		});
	metaserver_preferences preferences = stored();
	// The search preferences hold only what their dialog can show.
	EXPECT_EQ(preferences.search_game_type, NONE);
	EXPECT_EQ(std::vector<int16_t>(preferences.search_filters, preferences.search_filters + 5),
		(std::vector<int16_t>{2, 2, 0, 1, 2}));
	EXPECT_LT(std::strlen(preferences.host), sizeof(preferences.host));
	EXPECT_LT(std::strlen(preferences.user_name), sizeof(preferences.user_name));
	EXPECT_STREQ(preferences.password, "");
	EXPECT_EQ(preferences.flags, 3);
	// An unterminated map name is cut by one character to make room for its zero, not emptied.
	EXPECT_EQ(std::strlen(preferences.search_map_name), sizeof(preferences.search_map_name) - 1);
}
