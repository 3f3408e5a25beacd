// The sample dialogs of a game's end and of the lobby: the statistics
// dialog (a graph under its header, a table under its header), the
// single-player report and a chat list. They are in the sample install but
// not among the dialogs drawn without a game: their controls read a game's
// statistics and players.
#pragma once

#include <vector>

#include "sample_dialog_data.h"

// Header (item 1), carnage graph (2), header (3), carnage statistics list (4).
inline constexpr tag SAMPLE_POST_GAME_STATISTICS_DIALOG = four_cc("spgs");
// The postgame report (item 7, as the epilogue holds it).
inline constexpr tag SAMPLE_POST_GAME_REPORT_DIALOG = four_cc("spgr");

// A chat list (item 1).
inline constexpr tag SAMPLE_CHAT_DIALOG = four_cc("scht");

enum : int16_t
{
	_sample_graph_header_item = 1,
	_sample_graph_item = 2,
	_sample_table_header_item = 3,
	_sample_table_item = 4,
	_sample_report_item = 7,
	_sample_chat_item = 1
};

std::vector<sample_dialog_resource> make_sample_post_game_dialog_resources(void);
