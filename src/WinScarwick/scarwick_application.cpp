// The editor's start-up. The steps that exist so far run in the order the
// editor will always run them; the windows come later.
#include <cstdio>

#include "cseries/cseries.h"
#include "engine/error_manager.h"
#include "engine/system_version.h"
#include "tag_files/tag_files.h"

int main()
{
	// Debug lines always reach the editor's log.
	set_debug_output(true);
	get_system_version();
	initialize_error_manager("scarwick");
	initialize_tag_files();
	tag_files_open(false, nullptr, 0, int16_t(NONE));
	bool all_foundation_files = tag_files_have_all_foundation_files();

	std::printf("scarwick: opened %s, debug output on, running under %s; tag store open, %s; the editor's windows "
				"are not built yet\n",
		LOG_FILE_NAME, get_system_name(),
		all_foundation_files ? "all foundation files found" : "foundation files missing");
	tag_files_close();
	return 0;
}
