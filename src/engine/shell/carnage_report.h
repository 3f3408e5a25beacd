// The carnage report 'pocr': the statistics of the game as it stands, the
// standings and ranking tables and five graphs, chosen by seven buttons. The
// game is paused while it is open.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

struct dialog_data;

inline constexpr tag CARNAGE_REPORT_DIALOG = four_cc("pocr");
inline constexpr tag CARNAGE_REPORT_BACKGROUND = four_cc("infs");

enum
{
	_carnage_report_done_item = 1,
	_carnage_report_statistics_item = 2,
	_carnage_report_graph_item = 3,
	_carnage_report_header_item = 4,
	// Buttons: the standings, the ranking, then the five graphs.
	_carnage_report_first_button_item = 5,
	_carnage_report_ranking_item = 6,
	_carnage_report_first_graph_item = 7,
	_carnage_report_last_button_item = 11,
	NUMBER_OF_CARNAGE_REPORT_BUTTONS = 7,
	CARNAGE_REPORT_BUTTON_SEQUENCE = 10
};

// Nothing when it is open already or in a game that counts as single-player
// (game option 0x80).
void show_carnage_report(void);
void close_carnage_report(void);
bool carnage_report_is_open(void);
void carnage_report_dialog_proc(dialog_data *dialog, int16_t item);
// Shows the statistics table of type `kind` (graph false) or the graph of
// kind `kind`; nothing when the game does not offer it.
void show_carnage_report_page(dialog_data *dialog, int16_t kind, bool graph);
dialog_data *get_carnage_report_dialog(void);
