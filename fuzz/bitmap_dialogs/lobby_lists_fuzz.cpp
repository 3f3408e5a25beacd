// What the lobby and other players send the lists of the lobby dialog: each
// whole 712 bytes of the input is a game description added to (and then
// updated in) a network game list, and what is left is chat: lines of a name
// and a text of any length, with the kind taken from the first byte. The
// dialog is idled, so the games are pinged (through a service that only
// records), sorted and counted down, and drawn into a small screen.
#include <cstring>
#include <string>
#include <vector>

#include "bitmap_dialogs/bitmap_controls.h"
#include "bitmap_dialogs/bitmap_dialogs.h"
#include "bitmap_dialogs/chat_list_control.h"
#include "bitmap_dialogs/game_list_control.h"
#include "bitmap_dialogs/list_control.h"
#include "engine/data/definitions.h"
#include "engine/data/string_definitions.h"
#include "engine/graphics/shapes.h"
#include "fuzz_support.h"
#include "sample_dialog_data.h"

namespace
{
const tag FUZZ_DIALOG = four_cc("lobf");
uint32_t fuzz_clock = 0;
bool fuzz_ping_running = false;

void start_once(void)
{
	static bool started = false;
	if (started) return;
	started = true;
	open_tag_store_in_temporary_folder("lobby_lists_fuzz");
	initialize_definition_groups();
	initialize_shapes();
	initialize_string_definitions();
	initialize_bitmap_dialogs();
	add_dialog_control_type(NETWORK_GAME_LIST_CONTROL_TYPE, network_game_list_control_handler);
	add_dialog_control_type(CHAT_LIST_CONTROL_TYPE, chat_list_control_handler);
	const std::vector<uint8_t> resource = write_dialog_resource_tag_data({0, 0, 120, 160},
		{{NETWORK_GAME_LIST_CONTROL_TYPE, 1, 0, 0, {0, 0, 60, 160}, ""},
			{CHAT_LIST_CONTROL_TYPE, 2, 0, 0, {60, 0, 120, 160}, ""}});
	replace_fuzz_tag(DIALOG_RESOURCE_GROUP_TAG, "lobf", 1, resource.data(), int32_t(resource.size()));
	set_list_control_clock([] { return fuzz_clock; });
	static const game_list_ping_hooks ping = {[](game_list_ping_reply, void *) { return fuzz_ping_running = true; },
		[] { fuzz_ping_running = false; }, [] { return fuzz_ping_running; }, [](uint32_t, uint16_t) {}};
	install_game_list_ping_hooks(&ping);
}
} // namespace

void write_fuzz_seeds(void)
{
	net_game_description game = {};
	std::strcpy(game.game_name, "Ford");
	game.host_address = 0xC0000201;
	game.flags = 0x1;
	game.time_left = 90;
	std::vector<uint8_t> seed(reinterpret_cast<uint8_t *>(&game), reinterpret_cast<uint8_t *>(&game + 1));
	const std::string chat = std::string("\x02") + "Hrothgar\nthe ford is held by the second wave at dawn";
	seed.insert(seed.end(), chat.begin(), chat.end());
	add_fuzz_seed("game-and-chat", seed.data(), seed.size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > 65536) return 0;
	start_once();
	static bitmap_definition *screen = new_bitmap(160, 120, 320, _bitmap_encoding_555, 0);
	dialog_data *dialog = new_dialog(FUZZ_DIALOG, nullptr, nullptr, int16_t(NONE), 0);
	if (!dialog) return 0;
	start_network_game_pinging();
	size_t used = 0;
	for (; used + sizeof(net_game_description) <= size; used += sizeof(net_game_description))
	{
		net_game_description game;
		std::memcpy(&game, data + used, sizeof(game));
		add_network_game_list_game(dialog, 1, &game);
		game.time_left = int16_t(game.time_left ^ 1);
		update_network_game_list_game(dialog, 1, &game);
	}
	if (used < size)
	{
		const int16_t kind = int16_t(data[used] % NUMBER_OF_CHAT_LINE_KINDS);
		const std::string rest(reinterpret_cast<const char *>(data + used + 1), size - used - 1);
		const size_t split = rest.find('\n');
		const std::string name = rest.substr(0, split), text = split == std::string::npos ? "" : rest.substr(split + 1);
		add_chat_list_line(dialog, 2, kind, name.c_str(), nullptr, text.c_str());
	}
	for (int pass = 0; pass < 4; ++pass)
	{
		fuzz_clock += 2001;
		idle_dialogs();
	}
	draw_dialogs(screen);
	dispose_dialog(dialog);
	return 0;
}
