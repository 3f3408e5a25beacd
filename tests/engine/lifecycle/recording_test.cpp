// Recordings of the sample map: the recorder's blocks (full before the next
// begins, only the closing one flagged last, the game length in the header),
// a recording played back giving the same checksums as the game it recorded,
// damaged recordings (cut short, a bit flipped) stopping playback at their
// first bad block with the reason, and a saved game restored that goes on to
// the same checksums as the game never saved.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "cseries/memory.h"
#include "engine/data/game_data.h"
#include "engine/errors/error_manager.h"
#include "engine/lifecycle/recording.h"
#include "engine/lifecycle/recording_bytes.h"
#include "engine/simulation/commands.h"
#include "engine/simulation/units/monster_commands.h"
#include "engine/simulation/units/monsters.h"
#include "engine/simulation/unit_game_fixture.h"
#include "game_host.h"

namespace
{
class Recordings : public UnitGameTest
{
  protected:
	void TearDown() override
	{
		stop_recording();
		advance_recording_state();
		clear_game_host_script();
		UnitGameTest::TearDown();
	}

	static void collect(int32_t, uint32_t checksum)
	{
		checksums().push_back(checksum);
	}
	static std::vector<uint32_t> &checksums(void)
	{
		static std::vector<uint32_t> list;
		return list;
	}
	std::vector<uint32_t> run(int32_t ticks)
	{
		checksums().clear();
		run_game_host_ticks(ticks, collect);
		return checksums();
	}

	// Orders of both players through the first 300 ticks, so the recording
	// holds records of the players as well as the clock's synchronisation;
	// those from `first_tick` on.
	void write_orders(int32_t first_tick = 0)
	{
		std::vector<int16_t> mine, theirs;
		for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
			if (const monster_data *unit = get_monster_data_if_used(i))
				(unit->owner_player_index == 0 ? mine : theirs).push_back(unit->identifier);
		ASSERT_GE(mine.size(), 2u);
		ASSERT_GE(theirs.size(), 1u);
		std::ofstream script("orders.txt");
		for (int32_t tick = 3; tick < 300; tick += 7)
		{
			if (tick >= first_tick)
				script << tick << " 0 move units=" << mine[0] << "," << mine[1] << " waypoints=" << 20000 + tick * 10
					   << ":" << 21000 + tick * 5 << "\n";
			if (tick + 2 >= first_tick)
				script << tick + 2 << " 1 target units=" << theirs[0] << " targets=" << mine[tick % 2] << "\n";
		}
		if (first_tick <= 200) script << "200 0 chat text=halfway\n";
		script.close();
		std::string reason;
		ASSERT_TRUE(read_game_host_script("orders.txt", &reason)) << reason;
	}

	// The last recording's bytes as stored.
	static std::vector<uint8_t> tag_bytes(tag group, const char *name)
	{
		tag_index index = find_recording_tag(group, name);
		EXPECT_NE(index, NONE) << name;
		if (index == NONE) return {};
		std::vector<uint8_t> bytes(size_t(tag_file_get_size(index)));
		EXPECT_TRUE(tag_file_read(index, 0, int32_t(bytes.size()), bytes.data()));
		return bytes;
	}

	static tag write_recording(const char *name, const std::vector<uint8_t> &bytes)
	{
		tag_index index = find_recording_tag(RECORDING_TAG_GROUP, name);
		if (index == NONE) index = tag_file_create(RECORDING_TAG_GROUP, name, RECORDING_VERSION);
		EXPECT_NE(index, NONE);
		EXPECT_TRUE(tag_file_replace_data(&index, RECORDING_VERSION, int32_t(bytes.size()), bytes.data()));
		return tag_file_get_subgroup_tag(index);
	}

	// Records the sample map with the orders for `ticks`; its checksums.
	std::vector<uint32_t> record_game(int32_t ticks)
	{
		open_map();
		write_orders();
		EXPECT_TRUE(start_recording(&new_game)) << get_error_text();
		EXPECT_EQ(get_recording_state(), _state_recording);
		std::vector<uint32_t> played = run(ticks);
		stop_recording();
		clear_game_host_script();
		return played;
	}

	// Opens the replay, plays it from the start for `ticks` (or until it
	// ends); its checksums. False from `opened` when it would not open.
	std::vector<uint32_t> play_back(tag replay, int32_t ticks, bool *opened = nullptr)
	{
		close_map();
		new_game_data record;
		bool open = open_replay_for_playback(replay, &record);
		if (opened) *opened = open;
		if (!open) return {};
		EXPECT_EQ(record.parameters.type, _game_type_playback);
		EXPECT_TRUE(initialize_vorn_for_new_map(&record)) << get_error_text();
		set_map_played(true);
		map_open = true;
		begin_game_host_playback();
		return run(ticks);
	}
};

struct block_view
{
	recording_block_header header;
	std::vector<command_header> records; // headers in host order
};

std::vector<block_view> read_blocks(const std::vector<uint8_t> &bytes)
{
	recording_header header;
	std::memcpy(&header, bytes.data(), sizeof(header));
	byte_swap_recording_header(&header);
	std::vector<block_view> blocks;
	for (size_t offset = size_t(header.first_block_offset); offset + RECORDING_BLOCK_HEADER_SIZE <= bytes.size();)
	{
		block_view block;
		std::memcpy(&block.header, bytes.data() + offset, sizeof(block.header));
		byte_swap_recording_block_header(&block.header);
		offset += RECORDING_BLOCK_HEADER_SIZE;
		for (int32_t used = 0; used < block.header.size;)
		{
			command_header record;
			std::memcpy(&record, bytes.data() + offset + size_t(used), sizeof(record));
			byte_swap_command_header(&record);
			block.records.push_back(record);
			used += record.size;
		}
		offset += size_t(block.header.size);
		blocks.push_back(block);
	}
	return blocks;
}

// A chat record of exactly `size` bytes (its text fills the rest).
command_buffer chat_record(int32_t size, int32_t time)
{
	command_buffer buffer;
	command_cursor cursor;
	begin_command_encoding(&cursor, &buffer, _chat_command);
	int16_t flags = 0;
	encode_command_data(&cursor, sizeof(flags), &flags, flags_command_data_bs_data);
	std::string text(size_t(size - COMMAND_HEADER_SIZE - 2 - 1), 'a');
	encode_command_string(&cursor, text.c_str(), int16_t(text.size() + 1));
	buffer.header()->time = time;
	buffer.header()->player_index = 0;
	return buffer;
}

TEST_F(Recordings, ABlockIsWrittenOnlyWhenTheNextRecordWouldNotFitAndTheLastIsFlagged)
{
	open_map();
	ASSERT_TRUE(start_recording(&new_game)) << get_error_text();
	// Fifty records of 40 bytes and one of 48 fill the 2,048 bytes exactly:
	// no block is written until the next record, which begins a second.
	for (int32_t i = 0; i < 50; ++i) record_command(chat_record(40, i).header());
	command_buffer exact = chat_record(48, 50);
	ASSERT_EQ(exact.header()->size, 48);
	record_command(exact.header());
	EXPECT_EQ(read_blocks(tag_bytes(RECORDING_TAG_GROUP, "Last Recording")).size(), 0u);
	command_buffer departure;
	build_player_departure_command(&departure, 1);
	departure.header()->time = 51;
	record_command(departure.header());
	EXPECT_EQ(read_blocks(tag_bytes(RECORDING_TAG_GROUP, "Last Recording")).size(), 1u);
	// A null record is never kept.
	command_buffer null_record;
	build_null_command(&null_record);
	null_record.header()->time = 51;
	record_command(null_record.header());
	get_game_data()->game_time = 77;
	stop_recording();

	std::vector<uint8_t> bytes = tag_bytes(RECORDING_TAG_GROUP, "Last Recording");
	char why[128];
	ASSERT_TRUE(check_recording_bytes(bytes.data(), int32_t(bytes.size()), why)) << why;
	recording_header header;
	std::memcpy(&header, bytes.data(), sizeof(header));
	byte_swap_recording_header(&header);
	EXPECT_EQ(header.version, RECORDING_VERSION);
	EXPECT_EQ(header.type, _replay_recording_type);
	EXPECT_EQ(header.game_length, 77);
	EXPECT_EQ(header.first_block_offset, RECORDING_HEADER_SIZE + header.monster_initializers_size);
	EXPECT_EQ(header.new_game.parameters.scenario_tag, map_tag);

	std::vector<block_view> blocks = read_blocks(bytes);
	ASSERT_EQ(blocks.size(), 2u);
	EXPECT_EQ(blocks[0].header.flags, 0u);
	EXPECT_EQ(blocks[0].header.size, RECORDING_BUFFER_SIZE);
	EXPECT_EQ(blocks[0].header.count, 51);
	EXPECT_EQ(blocks[0].records.back().size, 48);
	EXPECT_EQ(blocks[0].records.back().time, 50);
	EXPECT_EQ(blocks[1].header.flags, _recording_block_last_flag);
	EXPECT_EQ(blocks[1].header.count, 1);
	EXPECT_EQ(blocks[1].records[0].verb, _player_departure_command);
	EXPECT_EQ(blocks[1].records[0].time, 51);
}

TEST_F(Recordings, ARecordingPlayedBackGivesTheChecksumsOfTheGameItRecorded)
{
	std::vector<uint32_t> recorded = record_game(510);
	ASSERT_EQ(recorded.size(), 3u);
	std::vector<uint8_t> bytes = tag_bytes(RECORDING_TAG_GROUP, "Last Recording");
	std::vector<block_view> blocks = read_blocks(bytes);
	size_t records = 0;
	for (const block_view &block : blocks) records += block.records.size();
	// The orders (85 and a chat) and the clock's synchronisation records.
	EXPECT_GT(records, 86u);

	tag kept = write_recording("kept", bytes);
	std::vector<uint32_t> played = play_back(kept, 600);
	EXPECT_EQ(played, recorded);
	EXPECT_FALSE(recording_playback_failed()) << get_recording_playback_failure();
	EXPECT_EQ(get_recording_state(), _state_playback_finished);
	EXPECT_FALSE(get_game_data()->flags.load() & _game_out_of_sync_flag);
}

TEST_F(Recordings, ADamagedRecordingStopsPlaybackAtItsFirstBadBlockWithTheReason)
{
	std::vector<uint32_t> recorded = record_game(340);
	std::vector<uint8_t> good = tag_bytes(RECORDING_TAG_GROUP, "Last Recording");
	recording_header header;
	std::memcpy(&header, good.data(), sizeof(header));
	byte_swap_recording_header(&header);
	const size_t first_block = size_t(header.first_block_offset);
	std::vector<block_view> blocks = read_blocks(good);
	ASSERT_GE(blocks.size(), 2u);
	// Where the second block begins, and a record in the middle of the first.
	const size_t second_block = first_block + RECORDING_BLOCK_HEADER_SIZE + size_t(blocks[0].header.size);
	size_t middle_record = first_block + RECORDING_BLOCK_HEADER_SIZE;
	for (size_t i = 0; i < blocks[0].records.size() / 2; ++i) middle_record += blocks[0].records[i].size;

	struct damage
	{
		const char *what;
		size_t cut; // 0: not cut
		size_t flipped_byte; // 0: none
		uint8_t mask;
		bool opens; // false: the header is refused
		const char *reason;
		bool plays_first_block;
	};
	const damage cases[] = {
		{"cut inside the header", 2000, 0, 0, false, "", false},
		{"cut inside the second block's header", second_block + 3, 0, 0, true, "ends before its last block", true},
		{"cut inside the second block's records", second_block + 20, 0, 0, true, "a block of", true},
		{"the header's version", 0, 1, 0x08, false, "", false},
		{"the first block's size", 0, first_block + 4, 0x40, true, "a block of", false},
		{"a record's size", 0, middle_record + 1, 0x01, true, "record", false},
		{"a record's verb", 0, middle_record + 2, 0x40, true, "record", false},
		{"a record's tick", 0, middle_record + 4, 0x80, true, "record", false},
		{"the second block's flags", 0, second_block + 3, 0x04, true, "unknown flags", true},
	};
	for (const damage &test_case : cases)
	{
		SCOPED_TRACE(test_case.what);
		std::vector<uint8_t> bytes = good;
		if (test_case.cut) bytes.resize(test_case.cut);
		if (test_case.flipped_byte) bytes[test_case.flipped_byte] ^= test_case.mask;
		char why[128];
		EXPECT_FALSE(check_recording_bytes(bytes.data(), int32_t(bytes.size()), why));
		tag damaged = write_recording("damaged", bytes);
		bool opened = false;
		clear_error();
		std::vector<uint32_t> played = play_back(damaged, 600, &opened);
		ASSERT_EQ(opened, test_case.opens) << get_error_text();
		if (!opened) continue;
		EXPECT_TRUE(recording_playback_failed());
		EXPECT_EQ(get_recording_state(), _state_playback_finished);
		std::string failure = get_recording_playback_failure();
		EXPECT_NE(failure.find("the recording 'damaged' is damaged"), std::string::npos) << failure;
		EXPECT_NE(failure.find(test_case.reason), std::string::npos) << failure;
		// The game stands where the damage began and never reports a replay
		// that went on.
		EXPECT_LT(played.size(), recorded.size());
		if (test_case.plays_first_block) EXPECT_GE(get_game_data()->game_time, 1);
		advance_recording_state();
	}
}

TEST_F(Recordings, AReplayThatLosesSyncStopsWhereItLostItAndThePlayGoesOnWithoutHalting)
{
	std::vector<uint32_t> recorded = record_game(600);
	std::vector<uint8_t> bytes = tag_bytes(RECORDING_TAG_GROUP, "Last Recording");
	ASSERT_GT(change_recorded_sync_seeds(bytes), 0);
	// Every byte is as well formed as before: only playing it finds the loss.
	char why[128];
	EXPECT_TRUE(check_recording_bytes(bytes.data(), int32_t(bytes.size()), why)) << why;
	tag changed = write_recording("changed seeds", bytes);
	clear_error();
	std::vector<uint32_t> played = play_back(changed, 700);
	EXPECT_TRUE(recording_playback_failed());
	EXPECT_EQ(get_recording_state(), _state_playback_finished);
	EXPECT_NE(std::string(get_recording_playback_failure()).find("out of sync"), std::string::npos)
		<< get_recording_playback_failure();
	EXPECT_TRUE(get_game_data()->flags.load() & _game_out_of_sync_flag);
	// It stands at the first check of the clock's seed, well short of the end.
	EXPECT_LT(played.size(), recorded.size());
	EXPECT_LE(get_game_data()->game_time, 2 * SYNCHRONIZATION_COUNTDOWN_TICKS);
	const int32_t stopped_at = get_game_data()->game_time;
	run(60);
	EXPECT_EQ(get_game_data()->game_time, stopped_at);
	advance_recording_state();
}

TEST_F(Recordings, ASavedGameRestoredGoesOnToTheChecksumsOfTheGameNeverSaved)
{
	// The game never saved.
	std::vector<uint32_t> whole = record_game(680);
	ASSERT_EQ(whole.size(), 4u);

	// The same game saved at tick 250 with a small snapshot, then played on.
	close_map();
	open_map();
	write_orders();
	ASSERT_TRUE(start_recording(&new_game));
	run(250);
	saved_game_state state = {};
	state.camera_x = 1234;
	state.camera_facing = 0x1000;
	state.console_history_count = 1;
	state.console_history[0].player_index = 1;
	std::strcpy(state.console_history[0].text, "attack!");
	const uint16_t snapshot[6] = {0x0102, 0x0304, 0x0506, 0x0708, 0x090A, 0x0B0C};
	ASSERT_TRUE(write_saved_game("Before the ford", &state, snapshot, 3, 2, 1)) << get_error_text();
	EXPECT_TRUE(last_saved_game_exists());
	EXPECT_STREQ(get_last_saved_game_name(), "Before the ford");
	run(430);
	stop_recording();
	clear_game_host_script();

	tag_index saved = find_recording_tag(SAVED_GAME_TAG_GROUP, "Before the ford");
	ASSERT_NE(saved, NONE);
	std::vector<uint8_t> bytes = tag_bytes(SAVED_GAME_TAG_GROUP, "Before the ford");
	char why[128];
	ASSERT_TRUE(check_recording_bytes(bytes.data(), int32_t(bytes.size()), why)) << why;

	int16_t width = 0, height = 0, encoding = 0;
	uint16_t *pixels = read_saved_game_snapshot(saved, &width, &height, &encoding);
	ASSERT_NE(pixels, nullptr);
	EXPECT_EQ(width, 3);
	EXPECT_EQ(height, 2);
	EXPECT_EQ(encoding, 1);
	EXPECT_EQ(std::memcmp(pixels, snapshot, sizeof(snapshot)), 0);
	dispose_checked_pointer_here(pixels);

	// Restored: played back to tick 250, then the player's game again.
	close_map();
	forget_last_saved_game();
	new_game_data record;
	saved_game_state restored;
	ASSERT_TRUE(read_saved_game(saved, &record, &restored)) << get_error_text();
	EXPECT_EQ(restored.game_length, 250);
	EXPECT_EQ(restored.camera_x, 1234);
	EXPECT_EQ(restored.camera_facing, 0x1000);
	ASSERT_EQ(restored.console_history_count, 1);
	EXPECT_STREQ(restored.console_history[0].text, "attack!");
	EXPECT_STREQ(get_last_saved_game_name(), "Before the ford");
	ASSERT_TRUE(initialize_vorn_for_new_map(&record)) << get_error_text();
	set_map_played(true);
	map_open = true;
	begin_game_host_playback();
	// The player gives the orders after the saved moment again.
	write_orders(250);
	EXPECT_EQ(run(680), whole);
	EXPECT_EQ(get_recording_state(), _state_recording);
	EXPECT_FALSE(get_game_data()->flags.load() & _game_out_of_sync_flag);

	// The continued game's recording holds the saved game's records, none of
	// its blocks last but the closing one, and plays back as the whole game.
	stop_recording();
	std::vector<uint8_t> continued = tag_bytes(RECORDING_TAG_GROUP, "Last Recording");
	ASSERT_TRUE(check_recording_bytes(continued.data(), int32_t(continued.size()), why)) << why;
	std::vector<block_view> blocks = read_blocks(continued);
	for (size_t i = 0; i + 1 < blocks.size(); ++i) EXPECT_EQ(blocks[i].header.flags, 0u) << i;
	EXPECT_EQ(play_back(write_recording("continued", continued), 800), whole);
}

TEST_F(Recordings, ASavedGameWithoutASnapshotGivesNoPictureAndSavingWantsARecording)
{
	open_map();
	saved_game_state state = {};
	EXPECT_FALSE(can_save_game());
	EXPECT_FALSE(write_saved_game("Nothing yet", &state, nullptr, 0, 0, 0));
	EXPECT_EQ(find_recording_tag(SAVED_GAME_TAG_GROUP, "Nothing yet"), NONE);
	ASSERT_TRUE(start_recording(&new_game));
	EXPECT_TRUE(can_save_game());
	run(40);
	ASSERT_TRUE(write_saved_game("No picture", &state, nullptr, 0, 0, 0)) << get_error_text();
	tag_index saved = find_recording_tag(SAVED_GAME_TAG_GROUP, "No picture");
	ASSERT_NE(saved, NONE);
	int16_t width = 5, height = 5, encoding = 0;
	EXPECT_EQ(read_saved_game_snapshot(saved, &width, &height, &encoding), nullptr);
	EXPECT_EQ(width, 0);
	// A replay is no saved game: its snapshot is refused, not asserted.
	stop_recording();
	tag_index last = find_recording_tag(RECORDING_TAG_GROUP, "Last Recording");
	ASSERT_NE(last, NONE);
	clear_error();
	EXPECT_EQ(read_saved_game_snapshot(last, &width, &height, &encoding), nullptr);
	EXPECT_NE(std::string(get_error_text()).find("not a saved game"), std::string::npos) << get_error_text();
}

TEST_F(Recordings, OnlyNetworkAndSinglePlayerGamesAreRecordedAndNeverOnTheTutorialMap)
{
	struct game_case
	{
		int16_t type;
		tag map;
		bool recorded;
	};
	open_map();
	const game_case cases[] = {
		{_game_type_local_synchronized, four_cc("grhi"), true},
		{_game_type_network, four_cc("grhi"), true},
		{_game_type_local_synchronized, four_cc("vt00"), false},
		{_game_type_local, four_cc("grhi"), false},
		{_game_type_playback, four_cc("grhi"), false},
	};
	for (const game_case &test_case : cases)
	{
		new_game_data record = new_game;
		record.parameters.type = test_case.type;
		record.parameters.scenario_tag = test_case.map;
		EXPECT_TRUE(start_recording(&record));
		EXPECT_EQ(get_recording_state() == _state_recording, test_case.recorded) << test_case.type;
		stop_recording();
	}
}

TEST(RecordingNames, TheThirdNameFallsBackToUntitledReplay)
{
	// Without the game's lists, the program's own names.
	EXPECT_STREQ(get_recording_file_name(_kept_replay_file_name), "Untitled Replay");
	EXPECT_STREQ(get_recording_file_name(_last_recording_file_name), "Last Recording");
}
} // namespace
