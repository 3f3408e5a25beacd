// Damage on a small flat map: which objects damage reaches, how it scales
// with distance and speed, explosions whose front grows tick by tick, the
// full explosion table, and the projectiles' detonations answered here.
// Game flag objects stand in as targets: their damage procedure is a hook,
// so each test sees exactly what each object was handed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/errors/error_manager.h"
#include "engine/map/object_fixture.h"
#include "engine/simulation/projectiles/damage.h"
#include "engine/simulation/projectiles/projectiles.h"
#include "engine/simulation/world_effects/wind.h"
#include "sample_map.h"

namespace
{
// Used for both x and y. Cells are 512 units wide, so 16000 lies in cell 31, far enough in that
// the larger radii used here stay on the map.
constexpr int32_t CENTRE = 16000;

// One call of the damage hook, copied by value, because the record the hook is handed belongs to
// the damage code and may change for the next object.
struct flag_hit
{
	int16_t flag;
	int16_t amount;
	int16_t scale;
	int16_t secondary_amount;
};
// Filled in the order damage is dealt, and several tests check that order. It is shared by all the
// tests here, so SetUp clears it, and a test with several cases must clear it again before each
// one.
std::vector<flag_hit> hits;

// Writes nothing back to the damage record, so to the caller the object seems to have answered
// with nothing. Tests that need an answer or a side effect install a hook of their own.
void record_flag_damage(const damage_definition_data *, damage_data *damage, int16_t flag_index)
{
	hits.push_back({flag_index, damage->amount, damage->scale, damage->secondary_amount});
}

// The expected scale at distance w of radius r, worked out here.
int32_t expected_scale(int32_t w, int32_t r)
{
	// Written as w - w / 4 because the truncation differs from w * 3 / 4: for w = 999 and r = 1000
	// this gives 750 and a scale of 64, while 749 would give 65. The scale is still about 64 just
	// inside the radius, so damage stops at the edge with a quarter left instead of fading to
	// zero.
	int32_t three_quarters = w - w / 4;
	return std::max(0, 256 - three_quarters * 256 / r);
}

class DamageTest : public ObjectTest
{
  protected:
	void SetUp() override
	{
		ObjectTest::SetUp();
		// Taken by value before any of the systems below start, so that TearDown can put the same
		// hooks back whatever the set-up installs over them.
		saved_projectile_hooks = *get_projectile_hooks();
		initialize_projectiles();
		initialize_wind();
		initialize_projectiles_for_new_map();
		initialize_damage();
		initialize_damage_for_new_map();
		damage_hooks hooks = {record_flag_damage};
		install_damage_hooks(&hooks);
		hits.clear();
		// A fixed seed makes each test's random draws the same whichever tests ran before it.
		set_random_seed(4242);
	}

	void TearDown() override
	{
		// The recording hook goes first, and the saved projectile hooks come back once the
		// projectiles are disposed of; the base fixture, on which the rest was built, is torn down
		// last.
		install_damage_hooks(nullptr);
		dispose_damage_for_map();
		dispose_wind_for_map();
		dispose_projectiles_for_map();
		install_projectile_hooks(&saved_projectile_hooks);
		ObjectTest::TearDown();
	}

	// A game flag object (owner index `flag`) at the point.
	int16_t flag_at(int16_t flag, int32_t x, int32_t y, uint32_t flags = 0)
	{
		// Two numbers are in play: the object index returned here, used to delete or target the
		// object, and the flag number stored in owner_index, which is what the hook receives. If
		// the object can't be placed, NONE comes back and nothing is written.
		int16_t object = place(x, y, 0, STANDING_SEQUENCE, flags, _object_is_game_flag);
		if (object != NONE) get_object(object)->owner_index = flag;
		return object;
	}

	static damage_definition_data definition(
		uint16_t flags, int16_t base, int16_t radius, int16_t rate = 0, int16_t type = 0)
	{
		// Fields not set here stay zero, so a definition has no random part, a fixed radius and no
		// secondary amount unless the test adds them.
		damage_definition_data d = {};
		d.type = type;
		d.flags = flags;
		d.damage_base = base;
		d.radius_lower_bound = radius;
		d.rate_of_expansion = rate;
		return d;
	}

	static damage_data at(int32_t x, int32_t y)
	{
		damage_data damage;
		world_point3d point = {x, y, 0};
		initialize_damage_data(&damage, &point);
		return damage;
	}

	static const flag_hit *hit_of(int16_t flag)
	{
		// Finds the first hit on a flag, so it can't show that a flag was hit twice; tests that
		// care also check hits.size(). The pointer refers into the vector and is invalid once hits
		// is cleared or grows.
		auto found = std::find_if(hits.begin(), hits.end(), [&](const flag_hit &h) { return h.flag == flag; });
		return found == hits.end() ? nullptr : &*found;
	}

	static int32_t explosions_in_use(void)
	{
		data_array *array = get_explosion_data_array();
		int32_t count = 0;
		// The comparison adds 1 for a slot in use and 0 for a free one.
		for (int32_t i = 0; i < array->count; ++i) count += get_datum_if_used(array, i) != nullptr;
		return count;
	}

	static explosion_data *explosion(int32_t index)
	{
		// Looks up by slot alone, without an identifier, so after a slot is reused this gives the
		// new explosion. A free slot gives null.
		return static_cast<explosion_data *>(get_datum_if_used(get_explosion_data_array(), index));
	}

	projectile_hooks saved_projectile_hooks = {};
};

TEST_F(DamageTest, AreaAtOnceScalesByDistanceInsideTheClampedRadius)
{
	const struct
	{
		int16_t radius;
		int32_t distances[6];
	} cases[] = {
		{4096, {0, 1024, 3072, 4095, 4096, 4500}},
		// Reduced to 4096 for the distance test.
		{5000, {0, 2000, 3072, 4095, 4096, 4800}},
		{1000, {0, 250, 999, 1000, 1001, 3000}},
	};
	for (const auto &c : cases)
	{
		hits.clear();
		std::vector<int16_t> objects;
		for (int16_t n = 0; n < 6; ++n) objects.push_back(flag_at(n, CENTRE + c.distances[n], CENTRE));
		damage_definition_data d = definition(_damage_is_area_at_once_flag, 200, c.radius);
		damage_data damage = at(CENTRE, CENTRE);
		cause_area_damage(int16_t(NONE), &d, &damage);

		// The reduced radius sets the scale as well as the reach. With radius 5000, an object at
		// 3072 gets 112 as it would for 4096; the unreduced radius would give 139.
		int32_t r = std::min<int32_t>(c.radius, 4096);
		for (int16_t n = 0; n < 6; ++n)
		{
			const flag_hit *hit = hit_of(n);
			// The edge itself is outside: with r = 4096, an object at 4095 has scale 64 and takes
			// 200 * 64 / 256 = 50, and one at 4096 takes nothing.
			if (c.distances[n] >= r)
			{
				EXPECT_EQ(hit, nullptr) << "radius " << c.radius << ", distance " << c.distances[n];
				continue;
			}
			ASSERT_NE(hit, nullptr) << "radius " << c.radius << ", distance " << c.distances[n];
			int32_t scale = expected_scale(c.distances[n], r);
			EXPECT_EQ(hit->scale, scale) << "radius " << c.radius << ", distance " << c.distances[n];
			EXPECT_EQ(hit->amount, 200 * scale / 256) << "distance " << c.distances[n];
			EXPECT_EQ(hit->secondary_amount, 0) << "damage at once has no secondary amount";
		}
		// The next case places flags with the same numbers, and any left over would be hit along
		// with them.
		for (int16_t object : objects) delete_object(object);
	}
	// Pins the helper to a figure worked by hand, since the checks above rest on it: 3072 - 768 =
	// 2304, 2304 * 256 / 4096 = 144, and 256 - 144 = 112.
	EXPECT_EQ(expected_scale(3072, 4096), 112);
}

TEST_F(DamageTest, CandidatesByOwnerTypeFlagsAndTheMapEdges)
{
	const int32_t right = get_mesh_width() * 512;
	// The last column and the first, and the top and bottom rows.
	const struct
	{
		int32_t x, y;
	} edges[] = {{right - 40, CENTRE}, {40, CENTRE}, {CENTRE, 40}, {CENTRE, get_mesh_height() * 512 - 40}};
	for (const auto &edge : edges)
	{
		hits.clear();
		int16_t object = flag_at(1, edge.x, edge.y);
		damage_definition_data d = definition(_damage_is_area_at_once_flag, 100, 600);
		// Keeps the centre 300 units inside the map while the radius is 600, so the area searched
		// runs past the edge. The object, 40 from the edge, is 260 from the centre and must still
		// be found.
		int32_t cx = std::clamp(edge.x, 300, right - 300), cy = std::clamp(edge.y, 300, get_mesh_height() * 512 - 300);
		damage_data damage = at(cx, cy);
		cause_area_damage(int16_t(NONE), &d, &damage);
		EXPECT_NE(hit_of(1), nullptr) << "object at " << edge.x << ", " << edge.y;
		delete_object(object);
	}

	hits.clear();
	flag_at(1, CENTRE, CENTRE);
	flag_at(2, CENTRE + 10, CENTRE, _object_invisible_flag);
	flag_at(3, CENTRE + 20, CENTRE, _object_no_collisions_flag);
	damage_definition_data d = definition(_damage_is_area_at_once_flag, 100, 600);
	damage_data damage = at(CENTRE, CENTRE);
	cause_area_damage(int16_t(NONE), &d, &damage);
	EXPECT_NE(hit_of(1), nullptr);
	EXPECT_EQ(hit_of(2), nullptr) << "hidden objects take no damage";
	EXPECT_EQ(hit_of(3), nullptr) << "objects without collisions take no damage";

	// Units only, for the units-only type dealt at once; every owner type for
	// the same type as an explosion.
	hits.clear();
	// The targets are game flags, not units, so this type passes over even flag 1, which was hit
	// just above.
	d = definition(_damage_is_area_at_once_flag, 100, 600, 0, _damage_type_area_units_only);
	cause_area_damage(int16_t(NONE), &d, &damage);
	EXPECT_TRUE(hits.empty());
	// The rate of 1000 is more than the radius of 600, so a single update takes the front over the
	// whole area.
	d = definition(_damage_is_explosion_flag, 100, 600, 1000, _damage_type_area_units_only);
	cause_area_damage(int16_t(NONE), &d, &damage);
	update_explosions();
	EXPECT_NE(hit_of(1), nullptr);
}

TEST_F(DamageTest, OneObjectTakesFullScaleAndSpeedScalesWith64BitProducts)
{
	int16_t object = flag_at(7, CENTRE, CENTRE);
	const struct
	{
		const char *name;
		uint16_t flags;
		int16_t base;
		world_vector3d velocity;
		int16_t secondary_factor;
		int16_t amount, secondary;
	} cases[] = {
		{"plain", 0, 90, {0, 0, 0}, 2048, 90, 45},
		{"secondary capped", 0, 900, {0, 0, 0}, 4096, 900, 256},
		{"speed 500", _damage_scaled_by_speed_flag, 64, {300, 400, 0}, 0, 64 * 500 / 256, 0},
		// 30000 × 30000 passes 32 bits: the amount is capped, not wrapped.
		{"huge speed", _damage_scaled_by_speed_flag, 30000, {30000, 0, 0}, 0, 32767, 0},
		{"negative base", 0, -50, {0, 0, 0}, 4096, 0, 0},
	};
	// The amounts follow from the fields: 90 * 2048 / 4096 = 45 for the secondary; a velocity of
	// (300, 400, 0) has length 500, giving 64 * 500 / 256 = 125; and 30000 * 30000 / 256 is
	// 3515625, held at 32767. A negative base becomes zero, yet the hook is still called once.
	for (const auto &c : cases)
	{
		hits.clear();
		damage_definition_data d = definition(c.flags, c.base, 0);
		d.secondary_factor = c.secondary_factor;
		damage_data damage = at(CENTRE, CENTRE);
		damage.velocity = c.velocity;
		damage.scale = 3; // replaced by full scale for one object
		cause_area_damage(object, &d, &damage);
		ASSERT_EQ(hits.size(), 1u) << c.name;
		EXPECT_EQ(hits[0].amount, c.amount) << c.name;
		EXPECT_EQ(hits[0].secondary_amount, c.secondary) << c.name;
	}

	// The random part: base + delta × draw >> 16, drawn from the synchronised generator.
	set_random_seed(77);
	// Reads the draw the damage code is about to make; seeding again with 77 afterwards makes it
	// draw the same number. A draw of 32768, for example, would add 500 to the base of 40.
	uint32_t draw = global_random();
	set_random_seed(77);
	hits.clear();
	damage_definition_data d = definition(0, 40, 0);
	d.damage_range = 1000;
	damage_data damage = at(CENTRE, CENTRE);
	cause_area_damage(object, &d, &damage);
	ASSERT_EQ(hits.size(), 1u);
	EXPECT_EQ(hits[0].amount, 40 + int32_t((1000u * draw) >> 16));

	// None and hidden objects take nothing.
	hits.clear();
	d = definition(0, 40, 0);
	// With neither area flag set, NONE leaves no target at all. In the other tests NONE goes with
	// an area or explosion flag, where targets are searched for by distance.
	cause_area_damage(int16_t(NONE), &d, &damage);
	get_object(object)->flags |= _object_invisible_flag;
	cause_area_damage(object, &d, &damage);
	EXPECT_TRUE(hits.empty());
}

TEST_F(DamageTest, AnExplosionDamagesEachObjectOnceAsItsFrontReachesIt)
{
	const int32_t distances[] = {0, 400, 500, 900, 1600, 1999, 2000, 2100};
	const int16_t count = int16_t(std::size(distances));
	for (int16_t n = 0; n < count; ++n) flag_at(n, CENTRE, CENTRE + distances[n]);
	damage_definition_data d = definition(_damage_is_explosion_flag, 100, 2000, 500);
	d.secondary_factor = 1024;
	damage_data damage = at(CENTRE, CENTRE);
	cause_area_damage(int16_t(NONE), &d, &damage);
	EXPECT_TRUE(hits.empty()) << "nothing is damaged when an explosion starts";
	ASSERT_EQ(explosions_in_use(), 1);
	EXPECT_EQ(explosion(0)->object_reference_count, 6) << "objects at the radius or beyond are not referenced";

	for (int32_t tick = 1; tick <= 4; ++tick)
	{
		hits.clear();
		update_explosions();
		// Each tick covers a band closed at its inner end and open at its outer one, so an object
		// on a boundary is hit once: 0 and 400 in tick 1, 500 and 900 in tick 2, none in tick 3,
		// 1600 and 1999 in tick 4.
		int32_t front = std::min(500 * tick, 2000), before = 500 * (tick - 1);
		std::vector<int16_t> expected;
		for (int16_t n = 0; n < count; ++n)
			if (distances[n] < front && distances[n] >= before && distances[n] < 2000) expected.push_back(n);
		ASSERT_EQ(hits.size(), expected.size()) << "tick " << tick;
		for (size_t i = 0; i < expected.size(); ++i)
		{
			// Order can be checked because the two objects of a tick lie in different rows of
			// cells, which are gathered from low y to high: 0 and 400, for instance, are in rows
			// 31 and 32.
			EXPECT_EQ(hits[i].flag, expected[i]) << "tick " << tick;
			int32_t scale = expected_scale(distances[expected[i]], 2000);
			EXPECT_EQ(hits[i].scale, scale) << "distance " << distances[expected[i]];
			EXPECT_EQ(hits[i].amount, 100 * scale / 256);
			// The secondary amount comes from the amount already scaled and truncated. At 400 the
			// scale is 218, the amount 85 and the secondary 85 * 1024 / 4096 = 21.
			EXPECT_EQ(hits[i].secondary_amount, (100 * scale / 256) * 1024 / 4096);
		}
		// The explosion gives up its slot in the same tick that its front reaches the full radius.
		EXPECT_EQ(explosions_in_use(), tick < 4 ? 1 : 0) << "tick " << tick;
	}
}

TEST_F(DamageTest, ObjectsGoneBeforeTheFrontAreSkipped)
{
	int16_t gone = flag_at(1, CENTRE + 100, CENTRE);
	flag_at(2, CENTRE + 200, CENTRE);
	damage_definition_data d = definition(_damage_is_explosion_flag, 100, 1000, 1000);
	damage_data damage = at(CENTRE, CENTRE);
	cause_area_damage(int16_t(NONE), &d, &damage);
	delete_object(gone);
	// A new object in the freed slot has another identifier.
	int16_t newcomer = flag_at(3, CENTRE + 100, CENTRE);
	// The test means something only if the slot is reused: the explosion's reference then points
	// at a live object, and the identifier alone tells it from the one deleted.
	ASSERT_EQ(newcomer, gone);
	update_explosions();
	ASSERT_EQ(hits.size(), 1u);
	EXPECT_EQ(hits[0].flag, 2);
}

TEST_F(DamageTest, AFullTableGivesWayToTheMostAdvancedExplosion)
{
	damage_data damage = at(CENTRE, CENTRE);
	damage_definition_data slow = definition(_damage_is_explosion_flag, 10, 4000, 100);
	// Each pass starts one explosion and then moves all of them on by 100, which leaves every slot
	// 100 ahead of the next: 1600 in slot 0, 1500 in slot 1. The radius of 4000 keeps any from
	// finishing meanwhile.
	for (int32_t n = 0; n < MAXIMUM_EXPLOSIONS_PER_MAP; ++n)
	{
		cause_area_damage(int16_t(NONE), &slow, &damage);
		update_explosions();
	}
	// Slot 0 started first and is furthest along (1600 of 4000).
	ASSERT_EQ(explosions_in_use(), MAXIMUM_EXPLOSIONS_PER_MAP);
	EXPECT_EQ(explosion(0)->current_radius, 1600);
	const int16_t identifier = explosion(0)->identifier;

	// An explosion of no radius reaches nothing and takes no slot.
	damage_definition_data none = definition(_damage_is_explosion_flag, 10, 0, 100);
	// The table is full here, so if this took a slot, slot 0 would have to give way and its
	// identifier would change.
	cause_area_damage(int16_t(NONE), &none, &damage);
	EXPECT_EQ(explosion(0)->identifier, identifier);

	damage_definition_data seventeenth = definition(_damage_is_explosion_flag, 10, 3000, 100);
	cause_area_damage(int16_t(NONE), &seventeenth, &damage);
	ASSERT_EQ(explosions_in_use(), MAXIMUM_EXPLOSIONS_PER_MAP);
	EXPECT_NE(explosion(0)->identifier, identifier);
	EXPECT_EQ(explosion(0)->radius, 3000);
	// No update has run since it started, so its front is still at the centre.
	EXPECT_EQ(explosion(0)->current_radius, 0);
	EXPECT_EQ(explosion(1)->current_radius, 1500);

	// Then the next furthest along.
	delete_most_advanced_explosion();
	EXPECT_EQ(explosion(1), nullptr);
	EXPECT_NE(explosion(2), nullptr);
	// Fifteen explosions are left for sixteen calls, so the last call here, like the one after the
	// check, meets an empty table and must do nothing.
	for (int32_t n = 0; n < MAXIMUM_EXPLOSIONS_PER_MAP; ++n) delete_most_advanced_explosion();
	EXPECT_EQ(explosions_in_use(), 0);
	delete_most_advanced_explosion();
}

TEST_F(DamageTest, AFullReferenceListLetsPrecedenceObjectsDisplaceOthers)
{
	// 90 ordinary objects in the row of cells below the centre's, so they are
	// gathered first, then three that take precedence in the centre's row.
	const uint32_t precedence = 0x400000;
	// These lie at y = 15400, in row 30, while the centre is in row 31. All are within 4000 of the
	// centre, so distance rules none of them out and the size of the list decides.
	for (int16_t n = 0; n < 90; ++n) flag_at(n, CENTRE - 2000 + n * 40, CENTRE - 600);
	for (int16_t n = 100; n < 103; ++n) flag_at(n, CENTRE + (n - 100) * 40, CENTRE, precedence);
	// The order the cell window lists them in: rows, columns, each cell's list.
	std::vector<int16_t> ordinary;
	// Walks the cells instead of assuming the order of placing, because objects sharing a cell
	// come in whatever order its list holds them. For a radius of 4000 the window runs from cell
	// 23 to cell 40 each way.
	for (int32_t y = (CENTRE - 4000) >> 9; y <= (CENTRE + 4000 + 511) >> 9; ++y)
		for (int32_t x = (CENTRE - 4000) >> 9; x <= (CENTRE + 4000 + 511) >> 9; ++x)
			for (int16_t i = get_mesh_cell(x, y)->object_list_head; i != NONE; i = get_object(i)->next_object)
				if (get_object(i)->owner_index < 90) ordinary.push_back(get_object(i)->owner_index);
	ASSERT_EQ(ordinary.size(), 90u);

	// The rate equals the radius, so one update reaches every object referenced and the hits show
	// exactly what the list held.
	damage_definition_data d = definition(_damage_is_explosion_flag, 100, 4000, 4000);
	damage_data damage = at(CENTRE, CENTRE);
	cause_area_damage(int16_t(NONE), &d, &damage);
	ASSERT_EQ(explosion(0)->object_reference_count, MAXIMUM_OBJECT_REFERENCES_PER_EXPLOSION);
	update_explosions();
	ASSERT_EQ(hits.size(), size_t(MAXIMUM_OBJECT_REFERENCES_PER_EXPLOSION));
	for (int16_t n = 100; n < 103; ++n) EXPECT_NE(hit_of(n), nullptr) << "precedence object " << n;
	// The first three places gave way; the 89th and 90th never got one.
	for (size_t position = 0; position < ordinary.size(); ++position)
	{
		// That keeps 85 ordinary objects, which with the three that take precedence fill the 88
		// places.
		bool kept = position >= 3 && position < 88;
		EXPECT_EQ(hit_of(ordinary[position]) != nullptr, kept) << "ordinary object gathered " << position;
	}
}

TEST_F(DamageTest, DamageThatStartsExplosionsDuringAnUpdateIsSafe)
{
	// Fill the table, then let every damaged flag start an explosion that
	// displaces the most advanced one: the one being updated.
	damage_data damage = at(CENTRE, CENTRE);
	for (int16_t n = 0; n < 4; ++n) flag_at(n, CENTRE + n * 50, CENTRE);
	damage_definition_data d = definition(_damage_is_explosion_flag, 100, 1000, 2000);
	cause_area_damage(int16_t(NONE), &d, &damage);
	// The others far from the flags: they reference none of them.
	damage_definition_data filler = definition(_damage_is_explosion_flag, 1, 4000, 1);
	damage_data far = at(CENTRE - 10000, CENTRE - 10000);
	// Starts at 1 because the first explosion already has a slot. At a rate of 1 these stay far
	// behind it, so it is the most advanced when the hook needs room.
	for (int32_t n = 1; n < MAXIMUM_EXPLOSIONS_PER_MAP; ++n) cause_area_damage(int16_t(NONE), &filler, &far);
	damage_hooks hooks = {[](const damage_definition_data *, damage_data *damage, int16_t flag)
		{
			hits.push_back({flag, damage->amount, damage->scale, damage->secondary_amount});
			damage_definition_data chained = {};
			chained.flags = _damage_is_explosion_flag;
			chained.radius_lower_bound = 100;
			chained.rate_of_expansion = 1;
			// A copy gives the nested call a record of its own, apart from the one the running
			// update handed in.
			damage_data next = *damage;
			cause_area_damage(int16_t(NONE), &chained, &next);
		}};
	install_damage_hooks(&hooks);
	update_explosions();
	// The other three flags were in reach too, but their references went with the displaced
	// explosion, so the update must stop using it as soon as the hook returns.
	EXPECT_EQ(hits.size(), 1u) << "the first damage replaced the explosion being updated";
	EXPECT_EQ(explosions_in_use(), MAXIMUM_EXPLOSIONS_PER_MAP);
}

// Kept outside the test because the hook is a lambda without captures and can't reach the test's
// locals.
bool blast_set_off = false;

TEST_F(DamageTest, AreaDamageDealtInsideAnotherKeepsEachOnesObjects)
{
	// The first flag hurt sets off a blast elsewhere (as a detonating
	// projectile would) that reaches three other flags.
	for (int16_t n = 0; n < 3; ++n) flag_at(n, CENTRE + n * 100, CENTRE);
	for (int16_t n = 10; n < 13; ++n) flag_at(n, CENTRE - 8000 + (n - 10) * 100, CENTRE);
	blast_set_off = false;
	damage_hooks hooks = {[](const damage_definition_data *, damage_data *damage, int16_t flag)
		{
			hits.push_back({flag, damage->amount, damage->scale, damage->secondary_amount});
			if (blast_set_off) return;
			// Set before the inner blast, whose own hits come back through this same hook; set
			// afterwards, each of them would start another blast.
			blast_set_off = true;
			damage_definition_data elsewhere = {};
			elsewhere.flags = _damage_is_area_at_once_flag;
			elsewhere.damage_base = 10;
			elsewhere.radius_lower_bound = 1000;
			damage_data inner = at(CENTRE - 8000, CENTRE);
			cause_area_damage(int16_t(NONE), &elsewhere, &inner);
		}};
	install_damage_hooks(&hooks);
	damage_definition_data d = definition(_damage_is_area_at_once_flag, 100, 1000);
	damage_data damage = at(CENTRE, CENTRE);
	cause_area_damage(int16_t(NONE), &d, &damage);
	// One outer hit, the three inner ones, then the two other outer ones.
	ASSERT_EQ(hits.size(), 6u);
	std::vector<int16_t> outer, inner;
	// Hits 1 to 3 came from the inner blast, which ran to its end inside the first outer hit. Both
	// lists are then sorted because the order within a group isn't what is tested.
	for (size_t i = 0; i < hits.size(); ++i) (i >= 1 && i <= 3 ? inner : outer).push_back(hits[i].flag);
	std::sort(outer.begin(), outer.end());
	std::sort(inner.begin(), inner.end());
	EXPECT_EQ(outer, (std::vector<int16_t>{0, 1, 2}));
	EXPECT_EQ(inner, (std::vector<int16_t>{10, 11, 12}));
}

TEST_F(DamageTest, DamageDefinitionsFromTagsAreRangeChecked)
{
	const struct
	{
		const char *name;
		// The initialisers go by position: type, flags, base, its delta, radius, its delta, rate
		// of expansion, secondary factor. A type of -1 means no damage and makes the remaining
		// values irrelevant, while -2 is rejected.
		damage_definition_data definition;
		bool valid;
	} cases[] = {
		{"no damage, anything else", {-1, 0, -5, -5, -5, -5, -5, -5}, true},
		{"plain", {0, 0, 10, 5, 0, 0, 0, 0}, true},
		{"explosion", {1, _damage_is_explosion_flag, 10, 5, 512, 256, 64, 4096}, true},
		{"at once needs no rate", {1, _damage_is_area_at_once_flag | _damage_is_explosion_flag, 1, 0, 512, 0, 0, 0},
			true},
		{"negative delta", {0, 0, 10, -1, 0, 0, 0, 0}, false},
		{"negative radius", {0, _damage_is_area_at_once_flag, 10, 0, -512, 0, 0, 0}, false},
		{"negative radius delta", {0, 0, 10, 0, 512, -1, 0, 0}, false},
		{"explosion that never grows", {0, _damage_is_explosion_flag, 10, 0, 512, 0, 0, 0}, false},
		{"negative secondary factor", {0, 0, 10, 0, 0, 0, 0, -4096}, false},
		{"type below none", {-2, 0, 10, 0, 0, 0, 0, 0}, false},
	};
	for (const auto &c : cases)
	{
		// An error left by an earlier rejected case would otherwise still be pending when a valid
		// one is checked for none.
		clear_error();
		EXPECT_EQ(damage_definition_is_valid(&c.definition, c.name), c.valid) << c.name;
		EXPECT_EQ(get_pending_error(), c.valid ? _error_none : _error_data_corrupted) << c.name;
	}
	clear_error();
}

TEST_F(DamageTest, ProjectileDetonationsDealTheirScaledDamageThroughTheHook)
{
	// Checks the wiring done in set-up: a detonating projectile reaches the damage code through
	// this hook. The cases below call the function directly.
	ASSERT_EQ(get_projectile_hooks()->cause_area_damage, cause_projectile_damage);
	int16_t object = flag_at(5, CENTRE, CENTRE);
	damage_definition_data d = definition(0, 100, 0);
	const struct
	{
		int16_t scale, amount;
	} cases[] = {{256, 100}, {128, 50}, {512, 200}};
	for (const auto &c : cases)
	{
		hits.clear();
		projectile_damage_request request = {};
		request.damage = &d;
		request.object_index = object;
		request.aggressor_type = request.owner_unit_index = request.owner_unit_identifier = int16_t(NONE);
		request.damage_scale = c.scale;
		request.location = {CENTRE, CENTRE, 0};
		request.group_index = request.place_object_index = int16_t(NONE);
		cause_projectile_damage(&request);
		ASSERT_EQ(hits.size(), 1u);
		EXPECT_EQ(hits[0].amount, c.amount) << "damage scale " << c.scale;
		EXPECT_EQ(request.flags & 0x1, 0) << "nothing answered with a group";
	}
	// All three cases share d, so scaling must work on a copy. Had the 128 case halved the base in
	// place, the 512 case would have given 100 instead of 200.
	EXPECT_EQ(d.damage_base, 100) << "the definition itself is left as it is";

	// A flag that answers with an effect group hands it back with its object.
	damage_hooks hooks = {[](const damage_definition_data *, damage_data *damage, int16_t)
		{
			// The answer travels in two steps: the hook marks the damage record, and
			// cause_projectile_damage then copies the group into the request, adds the object that
			// was hit and sets bit 0x1.
			damage->flags |= _damage_reported_flag;
			damage->effect_group_index = 9;
		}};
	install_damage_hooks(&hooks);
	projectile_damage_request request = {};
	request.damage = &d;
	request.object_index = object;
	request.aggressor_type = request.owner_unit_index = request.owner_unit_identifier = int16_t(NONE);
	request.damage_scale = 256;
	request.group_index = request.place_object_index = int16_t(NONE);
	cause_projectile_damage(&request);
	EXPECT_EQ(request.flags & 0x1, 0x1);
	EXPECT_EQ(request.group_index, 9);
	EXPECT_EQ(request.place_object_index, object);
}

TEST_F(DamageTest, AnExplosionPushesADormantProjectileWhenItsFrontArrives)
{
	// The sample definitions have to be written before the one named below can be loaded.
	ASSERT_TRUE(write_sample_projectiles());
	int16_t stone = load_projectile_definition(subgroup_tag_from_name(SAMPLE_PROJECTILE_NAME));
	ASSERT_NE(stone, NONE);
	new_projectile_data request;
	initialize_new_projectile_data(&request, stone);
	request.location.location = {CENTRE + 1500, CENTRE, 0};
	int16_t projectile = new_projectile(&request);
	ASSERT_NE(projectile, NONE);
	int16_t object = get_projectile(projectile)->object_index;
	make_projectile_dormant(projectile);
	ASSERT_EQ(get_object(object)->owner, _object_is_dormant_projectile);
	// With the velocity cleared, any speed found at the end must come from the explosion. The
	// stone lies 1500 from the centre on the positive x side, between the fronts at 1000 and 2000,
	// so the push must give a positive x.
	get_object(object)->location.velocity = {0, 0, 0};

	damage_definition_data d = definition(_damage_is_explosion_flag, 200, 2000, 1000);
	damage_data damage = at(CENTRE, CENTRE);
	cause_area_damage(int16_t(NONE), &d, &damage);
	update_explosions();
	EXPECT_EQ(get_object(object)->owner, _object_is_dormant_projectile) << "the front is at 1000";
	update_explosions();
	const object_data *woken = get_object(object);
	EXPECT_EQ(woken->owner, _object_is_projectile) << "the front at 2000 reached it";
	EXPECT_GT(woken->location.velocity.x, 0) << "pushed away from the centre";
}
} // namespace
