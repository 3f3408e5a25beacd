// The sample data of the bars that frame the game's view: the control bars
// ('icb6', 'icb8', 'icb1') with their collections of the same id, the status
// bars ('isb6', 'isb8', 'isb1', whose pictures are the unit status display's
// collections of those ids), and the chat button's labels 'incb'. Made with
// the engine's writers.
#pragma once

#include <vector>

#include "sample_data.h"
#include "sample_dialog_data.h"

std::vector<sample_dialog_resource> make_sample_bar_dialog_resources(void);
const std::vector<sample_tag> &get_sample_bar_tags(void);
