// The sound subsystem's answers in the simulation's hooks: the announcer's
// queue for the alliances, flags, statistics and changes of owner, and the
// fire's ambient sound. Installed by the sound manager's start.
#pragma once

void install_sound_hooks(void);
