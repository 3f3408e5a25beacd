// Model animation shadows: one 8-bit map per frame of a model animation,
// laid on the ground under it. Computed by casting a ray toward the map's
// light from every ground pixel under the animation against the frame's
// model, softened with the lighting's blur, cut down to the shadowed area and
// written into the animation's 'anim' tag at once (a tag of its own, not part
// of the map).
#pragma once

#include <cstdint>

// The whole command for a placed animation. An animation with no frames, or
// whose frames cast no shadow pixel, is reported and gets an empty shadow
// map. False when the command could not finish (reported).
bool calculate_model_animation_shadows(int16_t animation_index);
// Empties the definition's shadow maps and writes the tag.
bool clear_model_animation_shadow(int16_t definition_index);
// Empties the shadow maps of every loaded definition in memory, writing no
// tag; the landscape under their animations goes back as it was. The
// number of definitions cleared.
int16_t clear_all_model_animation_shadows(void);
// Writes the definition's shadow fields and shadow maps into its tag, whole.
bool save_model_animation_shadows(int16_t definition_index);
