// The editor's start-up. The steps that exist so far run in the order the
// editor will always run them; the windows come later.
#include <cstdio>

#include "cseries/cseries.h"
#include "engine/error_manager.h"
#include "engine/system_version.h"
#include "engine/vorn.h"
#include "tag_files/tag_files.h"

int main()
{
	// Debug lines always reach the editor's log.
	set_debug_output(true);
	get_system_version();
	initialize_error_manager("scarwick");
	// Every engine module's start-up in its fixed order; it opens the tag store
	// and halts when another copy of the editor or the game is running.
	initialize_vorn();
	bool all_foundation_files = tag_files_have_all_foundation_files();

	int32_t built_steps, steps_not_built_yet;
	count_vorn_startup_steps(&built_steps, &steps_not_built_yet);
	std::printf("scarwick: engine started under %s (log %s): %d start-up steps ran, %d wait for modules not built "
				"yet; tag store open, %s; the editor's windows are not built yet\n",
		get_system_name(), LOG_FILE_NAME, int(built_steps), int(steps_not_built_yet),
		all_foundation_files ? "all foundation files found" : "foundation files missing");
	// Leaves the way a quit does: the tag store closes and the lock that keeps
	// a second copy out is released.
	run_exit_procedures();
	return 0;
}
