/*
 * Copies the sample particle system and overrides the fields that set its amount and visibility.
 */
#include "sample_downpour.h"

#include "sample_map.h"

particle_system_definition make_sample_downpour(int16_t number_of_particles)
{
	particle_system_definition rain = make_sample_particle_system();
	rain.flags = 0;
	rain.number_of_particles = number_of_particles;
	rain.near_distance = 128;
	rain.density_x[0] = rain.density_x[1] = rain.density_y[0] = rain.density_y[1] = 256;
	// Both states match, so switching between them never thins the rain.
	rain.states[0].density = rain.states[1].density = 0xFFFF;
	rain.splash_group_tag = tag(NONE);
	rain.start_height = 1800;
	return rain;
}
