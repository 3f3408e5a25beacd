// The sample data of the in-game reports: the game information dialog 'gati'
// with its background 'ingh' and its tab labels and tips 'ingt', and the
// carnage report 'pocr' with its background 'infs', and the unit placement
// dialog at each interface width ('untr', 'unt8', 'unt1' with their
// backgrounds 'inut', 'inuu', 'inuv' and the points line of string list 'inut').
#pragma once

#include <vector>

#include "sample_data.h"
#include "sample_dialog_data.h"

std::vector<sample_dialog_resource> make_sample_game_information_dialog_resources(void);
const std::vector<sample_tag> &get_sample_game_information_tags(void);
