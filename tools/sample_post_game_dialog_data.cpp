/*
 * Lays out three dialogs as plain data, each a tag, a rectangle and its rows of controls, which
 * name a control type and an item number.
 */
#include "sample_post_game_dialog_data.h"

#include "bitmap_dialogs/carnage_graph_control.h"
#include "bitmap_dialogs/carnage_header_control.h"
#include "bitmap_dialogs/carnage_stats_list_control.h"
#include "bitmap_dialogs/chat_list_control.h"
#include "bitmap_dialogs/postgame_report_control.h"

std::vector<sample_dialog_resource> make_sample_post_game_dialog_resources(void)
{
	// Rectangles run top, left, bottom, right, a control's from its dialog's corner: 396 high by
	// 620 wide, the first leaves a margin of 10.
	return {
		{SAMPLE_POST_GAME_STATISTICS_DIALOG, {10, 10, 406, 630},
			{{CARNAGE_HEADER_CONTROL_TYPE, _sample_graph_header_item, 0, 0, {10, 10, 30, 610}, ""},
				{CARNAGE_GRAPH_CONTROL_TYPE, _sample_graph_item, 0, 0, {30, 10, 200, 610}, ""},
				{CARNAGE_HEADER_CONTROL_TYPE, _sample_table_header_item, 0, 0, {210, 10, 230, 610}, ""},
				{CARNAGE_STATS_LIST_CONTROL_TYPE, _sample_table_item, 0, 0, {230, 10, 386, 610}, ""}}},
		{SAMPLE_POST_GAME_REPORT_DIALOG, {10, 10, 406, 630},
			{{POSTGAME_REPORT_CONTROL_TYPE, _sample_report_item, 0, 0, {10, 10, 386, 350}, ""}}},
		{SAMPLE_CHAT_DIALOG, {40, 40, 240, 380},
			{{CHAT_LIST_CONTROL_TYPE, _sample_chat_item, 0, 0, {10, 10, 190, 330}, ""}}},
	};
}
