// The editor's start-up. The steps that exist so far run in the order the
// editor will always run them; the windows come later.
#include <cstdio>

#include "cseries/cseries.h"
#include "engine/error_manager.h"
#include "engine/system_version.h"

int main()
{
	// Debug lines always reach the editor's log.
	set_debug_output(true);
	get_system_version();
	initialize_error_manager("scarwick");

	std::printf("scarwick: opened %s, debug output on, running under %s; the editor's windows are not built yet\n",
		LOG_FILE_NAME, get_system_name());
	return 0;
}
