#include "engine/graphics/view.h"

void transform_world_point(const view_data *view, const world_point3d *point, int16_t out[3], bool reflect)
{
	int64_t dx = int64_t(point->x) - view->eye.location.x;
	int64_t dy = int64_t(point->y) - view->eye.location.y;
	int64_t dz = int64_t(point->z) - view->eye.location.z;
	// A reflection mirrors the point in the plane z = 0; a point at or below
	// the plane keeps its own depth.
	int64_t reflected_dz = reflect ? -int64_t(point->z) - view->eye.location.z : dz;
	const int16_t *r = view->rotation.m;
	for (int k = 0; k < 3; ++k)
	{
		int64_t z = reflect && (k == 1 || point->z > 0) ? reflected_dz : dz;
		out[k] = int16_t(uint16_t(uint64_t((dx * r[k] + dy * r[3 + k] + z * r[6 + k]) >> 14)));
	}
}
