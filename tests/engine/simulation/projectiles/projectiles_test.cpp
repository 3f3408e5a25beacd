// Projectiles over a small flat map: ballistic flight tick by tick, what a
// landing turns into (detonation, dormancy, expiry, bursts), lifetimes,
// creation rules, markers, damaged definitions refused, and the particles
// that go with projectiles and bursts.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/errors/error_manager.h"
#include "engine/map/object_fixture.h"
#include "engine/simulation/projectiles/local_projectiles.h"
#include "engine/simulation/projectiles/projectile_group_definitions.h"
#include "engine/simulation/projectiles/projectiles.h"
#include "engine/simulation/world_effects/wind.h"
#include "sample_map.h"

namespace
{
// 16000 lies 128 units into cell 31 (31 * 512 = 15872), so small offsets such as the + 10 of the
// water test stay in the same cell.
constexpr int32_t CENTRE = 16000;
// Negative because z grows upward. landing_tick needs it below zero, or its loop would not end for
// a shot that does not sink.
constexpr int16_t GRAVITY = -6;

// Puts a "dart" physics with no randomness into the tags, then gives the tests short ways to
// write, load and launch definitions and to predict a flight exactly. Tests copy dart() and change
// just the fields they are about.
class ProjectileTest : public ObjectTest
{
  protected:
	void SetUp() override
	{
		// The base fixture comes first, since the map and object storage it prepares are what
		// projectiles are built on. TearDown goes the other way and leaves the base for last.
		ObjectTest::SetUp();
		initialize_projectiles();
		initialize_wind();
		initialize_projectiles_for_new_map();
		// A physics without bounce or spread, so that every position can be
		// worked out here.
		object_definition physics = make_sample_object_definition();
		physics.gravity = GRAVITY;
		physics.elasticity = 0;
		// The flight test expects the speed to grow by the gravity on every tick, so zero has to
		// mean that no limit cuts it short.
		physics.terminal_velocity = 0;
		physics.scale_range = 0;
		physics.vitality_base = 10;
		physics.vitality_range = 0;
		// The tag has to exist before a definition made by dart() is loaded, because that
		// definition refers to its physics by the name "dart".
		std::vector<uint8_t> data = write_object_definition_tag_data(physics);
		ASSERT_NE(write_tag(OBJECT_DEFINITION_GROUP_TAG, "dart", data.data(), int32_t(data.size()),
					  OBJECT_DEFINITION_VERSION),
			NONE);
	}

	void TearDown() override
	{
		dispose_wind_for_map();
		dispose_projectiles_for_map();
		ObjectTest::TearDown();
	}

	// A definition that flies with the "dart" physics and lands without
	// detonating, unless the test changes it.
	static projectile_definition dart(void)
	{
		// Works on a copy, so changes made by a test do not reach the shared default.
		projectile_definition definition = *get_default_projectile_definition();
		definition.object_definition_tag = subgroup_tag_from_name("dart");
		definition.contact_detonation_chance = 0;
		// Far longer than the longest flight here, 32 ticks, so a lifetime does not end a shot by
		// accident.
		definition.lifetime_base = 1000;
		return definition;
	}

	// Goes through the written tag form rather than straight into memory, so the loader's checks
	// run too. A definition they refuse comes back as NONE, which the test of damaged definitions
	// relies on.
	static int16_t load(const char *name, const projectile_definition &definition)
	{
		std::vector<uint8_t> data = write_projectile_definition_tag_data(definition);
		write_tag(
			PROJECTILE_DEFINITION_GROUP_TAG, name, data.data(), int32_t(data.size()), PROJECTILE_DEFINITION_VERSION);
		return load_projectile_definition(subgroup_tag_from_name(name));
	}

	static int16_t load_group(const char *name, const projectile_group_definition &definition)
	{
		std::vector<uint8_t> data = write_projectile_group_definition_tag_data(definition);
		write_tag(PROJECTILE_GROUP_DEFINITION_GROUP_TAG, name, data.data(), int32_t(data.size()),
			PROJECTILE_GROUP_DEFINITION_VERSION);
		return load_projectile_group_definition(subgroup_tag_from_name(name));
	}

	// Fields other than place and velocity keep the request's defaults. The result is a projectile
	// slot, not an object index, or NONE when the creation rules refuse the projectile.
	static int16_t launch(int16_t definition_index, world_point3d location, world_vector3d velocity)
	{
		new_projectile_data request;
		initialize_new_projectile_data(&request, definition_index);
		request.location.location = location;
		request.location.velocity = velocity;
		return new_projectile(&request);
	}

	static int32_t projectiles_in_flight(void)
	{
		int32_t count = 0;
		data_array *array = get_projectile_data_array();
		// Freed slots can lie between used ones, so each slot is tested; the comparison adds 1 for
		// a used slot and 0 for a free one.
		for (int16_t i = 0; i < array->count; ++i) count += get_projectile_if_used(i) != nullptr;
		return count;
	}

	// Height after n ticks of a flight from z0 at vz0: each tick the speed
	// gains the gravity first, then the object moves.
	static int32_t ballistic_z(int32_t z0, int32_t vz0, int32_t n)
	{
		// Gravity adds up as 1 + 2 + ... + n, hence n * (n + 1) / 2. From 100 at speed 40, two
		// ticks move it by 34 and then 28 to 162, and the formula gives 100 + 80 - 18 = 162.
		return z0 + n * vz0 + GRAVITY * n * (n + 1) / 2;
	}

	// The first tick whose move would take the object below the ground.
	static int32_t landing_tick(int32_t z0, int32_t vz0)
	{
		// A height of exactly 0 still counts as airborne. From 30 at rest the heights are 24, 12
		// and -6, so the landing is on tick 3; from 0 at rest it is on tick 1.
		int32_t n = 1;
		while (ballistic_z(z0, vz0, n) >= 0) ++n;
		return n;
	}
};

TEST_F(ProjectileTest, BallisticFlightFollowsGravity)
{
	int16_t type = load("arc", dart());
	ASSERT_NE(type, NONE);
	// The shots cover a rising throw, a level one from high up and a steep one from another cell.
	// They land on ticks 15, 32 and 30.
	const struct
	{
		world_point3d start;
		world_vector3d velocity;
	} shots[] = {
		{{CENTRE, CENTRE, 100}, {20, 0, 40}},
		{{CENTRE, CENTRE, 3000}, {-15, 25, 0}},
		{{CENTRE + 700, CENTRE - 300, 50}, {0, -30, 90}},
	};
	for (const auto &shot : shots)
	{
		int16_t projectile = launch(type, shot.start, shot.velocity);
		ASSERT_NE(projectile, NONE);
		// The object index is kept apart from the projectile slot, since the two are separate
		// records and the checks below read the object.
		int16_t object = get_projectile(projectile)->object_index;
		int32_t airborne = landing_tick(shot.start.z, shot.velocity.z) - 1;
		for (int32_t n = 1; n <= airborne; ++n)
		{
			update_projectiles();
			const world_point3d &at = get_object(object)->location.location;
			// The dart is not flagged for wind and has no spread, so the sideways speed stays as
			// launched and x and y grow in a straight line.
			ASSERT_EQ(at.x, shot.start.x + n * shot.velocity.x) << "tick " << n;
			ASSERT_EQ(at.y, shot.start.y + n * shot.velocity.y) << "tick " << n;
			ASSERT_EQ(at.z, ballistic_z(shot.start.z, shot.velocity.z, n)) << "tick " << n;
			ASSERT_EQ(get_object(object)->location.velocity.z, shot.velocity.z + n * GRAVITY) << "tick " << n;
		}
		// The landing tick puts it on the ground, where it stops dead (no bounce).
		update_projectiles();
		// The first shot would reach -20 on its landing tick; the height is brought back to the
		// ground instead of being left below it.
		EXPECT_EQ(get_object(object)->location.location.z, 0);
		EXPECT_TRUE(get_object(object)->flags & _object_came_to_rest_flag);
		EXPECT_NE(get_projectile_if_used(projectile), nullptr) << "nothing made it detonate or rest for good";
		// Object and projectile slot are freed one by one, so that the next shot starts without
		// leftovers from this one.
		delete_object(object);
		delete_datum(get_projectile_data_array(), projectile);
	}
}

TEST_F(ProjectileTest, LandingOutcomes)
{
	// One part that makes three "debris" projectiles, so a burst can be told from a plain
	// detonation by counting. The debris is loaded before the group that names it.
	projectile_group_definition burst = *get_default_projectile_group_definition();
	burst.number_of_parts = 1;
	burst.parts[0].projectile_tag = subgroup_tag_from_name("debris");
	burst.parts[0].count_base = 3;
	projectile_definition debris = dart();
	ASSERT_NE(load("debris", debris), NONE);
	ASSERT_NE(load_group("burst", burst), NONE);

	enum outcome
	{
		_detonated, // object and slot gone
		_dormant, // slot gone, object stays as a dormant projectile
		_resting // still a projectile, lying on the ground
	};
	// The dud detonates but makes no debris. The last case sets both rest flags and has a burst,
	// so if detonation came first, three debris would give it away.
	const struct
	{
		const char *name;
		uint32_t flags;
		uint16_t contact_chance;
		bool with_burst;
		uint16_t dud_chance;
		outcome expected;
		int32_t new_projectiles; // made by the landing
	} cases[] = {
		{"contact", 0, 0xFFFF, false, 0, _detonated, 0},
		{"contact burst", 0, 0xFFFF, true, 0, _detonated, 3},
		{"dud", 0, 0xFFFF, true, 0xFFFF, _detonated, 0},
		{"rest", 0, 0, false, 0, _resting, 0},
		{"rest detonates", _projectile_detonates_at_rest_flag, 0, true, 0, _detonated, 3},
		{"rest dormant", _projectile_becomes_dormant_at_rest_flag, 0, false, 0, _dormant, 0},
		{"dormant wins", _projectile_detonates_at_rest_flag | _projectile_becomes_dormant_at_rest_flag, 0, true, 0,
			_dormant, 0},
	};
	for (const auto &c : cases)
	{
		projectile_definition definition = dart();
		definition.flags = c.flags;
		definition.contact_detonation_chance = c.contact_chance;
		definition.dud_chance = c.dud_chance;
		if (c.with_burst) definition.detonation_group_tag = subgroup_tag_from_name("burst");
		int16_t type = load(c.name, definition);
		ASSERT_NE(type, NONE) << c.name;
		int16_t projectile = launch(type, {CENTRE, CENTRE, 30}, {0, 0, 0});
		ASSERT_NE(projectile, NONE) << c.name;
		int16_t object = get_projectile(projectile)->object_index;
		int32_t before = projectiles_in_flight();
		// From 30 at rest this makes three updates, the last being the landing. Stopping there
		// lets the debris be counted before it has moved on.
		for (int32_t n = landing_tick(30, 0); n > 0; --n) update_projectiles();

		// A burst may hand the freed slot to a piece of debris, so a used slot alone proves
		// nothing; it must still point at the object that was launched.
		bool slot_used = get_projectile_if_used(projectile) && get_projectile(projectile)->object_index == object;
		const object_data *body = get_object_if_used(object);
		switch (c.expected)
		{
		case _detonated:
			EXPECT_FALSE(slot_used) << c.name;
			// The object index may have been taken over as well, so an object found there passes
			// as long as it does not belong to this projectile.
			EXPECT_TRUE(!body || body->owner != _object_is_projectile || body->owner_index != projectile) << c.name;
			break;
		case _dormant:
			EXPECT_FALSE(slot_used) << c.name;
			ASSERT_NE(body, nullptr) << c.name;
			EXPECT_EQ(body->owner, _object_is_dormant_projectile) << c.name;
			// With its slot gone, a dormant object keeps the index of its definition as owner
			// index, where one in flight has its projectile slot.
			EXPECT_EQ(body->owner_index, type) << c.name;
			break;
		case _resting: EXPECT_TRUE(slot_used) << c.name; break;
		}
		// The launched projectile is taken out of the earlier count if its slot is gone. For
		// "contact burst" that is 3 - (1 - 1) = 3, and for "rest" it is 1 - (1 - 0) = 0.
		int32_t made = projectiles_in_flight() - (before - (slot_used ? 0 : 1));
		EXPECT_EQ(made, c.new_projectiles) << c.name;

		// Clear the map for the next case.
		data_array *objects = get_object_data_array();
		for (int16_t i = 0; i < objects->count; ++i)
			if (get_object_if_used(i)) delete_object(i);
		dispose_projectiles_for_map();
		initialize_projectiles_for_new_map();
		// The projectiles were set up afresh, so debris and burst are loaded again, in the same
		// order as before.
		ASSERT_NE(load("debris", debris), NONE);
		ASSERT_NE(load_group("burst", burst), NONE);
	}
}

TEST_F(ProjectileTest, LifetimeCountsDownThroughSixteenBits)
{
	projectile_definition definition = dart();
	// The count steps down before it is compared with zero, so in sixteen bits a lifetime of 0
	// wraps to 65535 and takes 65536 ticks to come back to 0.
	definition.lifetime_base = 0;
	definition.flags = _projectile_expires_at_end_of_lifetime_flag;
	int16_t type = load("ageless", definition);
	ASSERT_NE(type, NONE);
	// Starts on the ground at rest, where neither contact nor rest ends it, so the lifetime alone
	// decides.
	int16_t projectile = launch(type, {CENTRE, CENTRE, 0}, {0, 0, 0});
	ASSERT_NE(projectile, NONE);
	// Runs 65535 updates, one short of the end; the single update after the check is the last one.
	for (int32_t n = 1; n < 65536; ++n) update_projectiles();
	ASSERT_NE(get_projectile_if_used(projectile), nullptr) << "still alive after 65,535 ticks";
	update_projectiles();
	EXPECT_EQ(get_projectile_if_used(projectile), nullptr) << "gone after 65,536";

	// The expiry flag is still set from above. Four updates leave the projectile alive and the
	// fifth removes it.
	definition.lifetime_base = 5;
	type = load("brief", definition);
	projectile = launch(type, {CENTRE, CENTRE, 0}, {0, 0, 0});
	for (int32_t n = 1; n < 5; ++n) update_projectiles();
	ASSERT_NE(get_projectile_if_used(projectile), nullptr);
	update_projectiles();
	EXPECT_EQ(get_projectile_if_used(projectile), nullptr);
}

TEST_F(ProjectileTest, CreationRules)
{
	// The default definition keeps the requested velocity.
	int16_t plain = load("plain", dart());
	int16_t projectile = launch(plain, {CENTRE, CENTRE, 500}, {17, -23, 5});
	ASSERT_NE(projectile, NONE);
	// Read before any update, so gravity has not yet changed the z speed.
	const world_vector3d &v = get_object(get_projectile(projectile)->object_index)->location.velocity;
	EXPECT_EQ(v.x, 17);
	EXPECT_EQ(v.y, -23);
	EXPECT_EQ(v.z, 5);

	// Double speed: every component doubled.
	projectile_definition fast = dart();
	// The scale counts in 256ths: 512 / 256 = 2, so 17 becomes 34 and -23 becomes -46.
	fast.speed_scale_base = 512;
	projectile = launch(load("fast", fast), {CENTRE, CENTRE, 500}, {17, -23, 5});
	const world_vector3d &w = get_object(get_projectile(projectile)->object_index)->location.velocity;
	EXPECT_EQ(w.x, 34);
	EXPECT_EQ(w.y, -46);
	EXPECT_EQ(w.z, 10);

	// Below a water surface a media-avoiding projectile is not made.
	get_mesh_cell(CENTRE >> 9, CENTRE >> 9)->flags |= _mesh_cell_media_flags;
	// The cell needs both the media flag and a height. At 300, the launch from 100 is under the
	// surface and refused, while the one from 400 is above it and made.
	get_mesh_cell(CENTRE >> 9, CENTRE >> 9)->media_height = 300;
	projectile_definition dry = dart();
	dry.flags = _projectile_avoids_media_flag;
	int16_t dry_type = load("dry", dry);
	EXPECT_EQ(launch(dry_type, {CENTRE + 10, CENTRE + 10, 100}, {0, 0, 0}), NONE);
	EXPECT_NE(launch(dry_type, {CENTRE + 10, CENTRE + 10, 400}, {0, 0, 0}), NONE);

	// Detonating at creation without a target leaves nothing behind.
	projectile_definition flash = dart();
	flash.flags = _projectile_detonates_when_created_flag;
	int16_t flash_type = load("flash", flash);
	// Counted here rather than taken as zero, because the projectiles launched earlier in this
	// test are still alive.
	int32_t objects = get_object_data_array()->actual_count, projectiles = projectiles_in_flight();
	// NONE does not mean a failure here: the projectile is already over when the call returns, so
	// there is no slot to name.
	EXPECT_EQ(launch(flash_type, {CENTRE, CENTRE, 500}, {0, 0, 0}), NONE);
	EXPECT_EQ(get_object_data_array()->actual_count, objects);
	EXPECT_EQ(projectiles_in_flight(), projectiles);
}

TEST_F(ProjectileTest, WindCarriesFlaggedProjectiles)
{
	wind_definition steady = *get_default_wind_definition();
	// Fixed point with sixteen fraction bits: 0x30000 is 3 and -0x50000 is -5, the whole steps
	// expected below. The zero range keeps chance out of it.
	steady.target_base = {0x30000, -0x50000, 0};
	steady.target_range = {0, 0, 0};
	// Swaps the structure in place into the byte order of the tag, so its fields must not be read
	// as numbers after this.
	byte_swap_data("test wind", &steady, sizeof(steady), 1, wind_definition_bs_data);
	write_tag(WIND_DEFINITION_GROUP_TAG, "gale", &steady, sizeof(steady), WIND_DEFINITION_VERSION);
	ASSERT_TRUE(initialize_wind_for_new_map(subgroup_tag_from_name("gale")));

	projectile_definition leaf = dart();
	leaf.flags = _projectile_is_carried_by_wind_flag;
	int16_t carried = launch(load("leaf", leaf), {CENTRE, CENTRE, 500}, {10, 10, 0});
	int16_t still = launch(load("pebble", dart()), {CENTRE, CENTRE, 500}, {10, 10, 0});
	// No update has run yet, so the wind must already be added when the projectile is created: 10
	// + 3 = 13 and 10 - 5 = 5.
	const world_vector3d &a = get_object(get_projectile(carried)->object_index)->location.velocity;
	const world_vector3d &b = get_object(get_projectile(still)->object_index)->location.velocity;
	EXPECT_EQ(a.x, 10 + 3);
	EXPECT_EQ(a.y, 10 - 5);
	EXPECT_EQ(b.x, 10);
	EXPECT_EQ(b.y, 10);
}

TEST_F(ProjectileTest, GroupPartsThrowOutwardFromTheCentre)
{
	ASSERT_NE(load("shard", dart()), NONE);
	projectile_group_definition ring = *get_default_projectile_group_definition();
	ring.number_of_parts = 2;
	ring.parts[0].projectile_tag = ring.parts[1].projectile_tag = subgroup_tag_from_name("shard");
	ring.parts[0].count_base = 4;
	ring.parts[1].count_base = 5;
	ring.parts[1].chance = 0; // only a draw of exactly 0 makes one
	int16_t group = load_group("ring", ring);
	ASSERT_NE(group, NONE);

	// The local variable hides the fixture's method of the same name, so the call needs this->.
	int16_t place = this->place(CENTRE, CENTRE, 0, NONE);
	projectile_group_request request;
	initialize_projectile_group_request(&request, group);
	request.place_object_index = request.source_object_index = place;
	// The centre is 200 below the place object, so throwing away from it has a clear upward part
	// that can be checked.
	request.location = {CENTRE, CENTRE, -200};
	request.strength = 60;
	int32_t before = projectiles_in_flight();
	new_projectile_group(&request);
	// Four from the first part and none from the second, whose five would make it nine. The place
	// object is no projectile and does not count.
	EXPECT_EQ(projectiles_in_flight() - before, 4);
	data_array *array = get_projectile_data_array();
	for (int16_t i = 0; i < array->count; ++i)
		if (const projectile_data *projectile = get_projectile_if_used(i))
		{
			const world_location &at = get_object(projectile->object_index)->location;
			// Away from the centre, which lies below the start: upward, at the strength.
			EXPECT_GT(at.velocity.z, 0);
			int32_t speed2 =
				at.velocity.x * at.velocity.x + at.velocity.y * at.velocity.y + at.velocity.z * at.velocity.z;
			// Compares squares to do without a root. The slack of 123 covers about one unit of
			// rounding in the speed, as 61 * 61 - 3600 = 121.
			EXPECT_NEAR(speed2, 60 * 60, 2 * 60 + 3);
		}
}

TEST_F(ProjectileTest, DamagedDefinitionsAreRefused)
{
	// The flag says harmless while the damage fields say otherwise, and this contradiction is what
	// gets the definition refused. With the damage taken out, the same flag loads.
	projectile_definition harmful = dart();
	harmful.flags = _projectile_is_harmless_flag;
	harmful.damage.type = 0;
	harmful.damage.damage_base = 12;
	EXPECT_EQ(load("liar", harmful), NONE);
	EXPECT_EQ(get_pending_error(), _error_data_corrupted);
	// Cleared so that the next check sees its own error and not this one.
	clear_error();

	harmful.damage.type = _damage_type_none;
	harmful.damage.damage_base = 0;
	EXPECT_NE(load("honest", harmful), NONE);

	ASSERT_NE(load("shard", dart()), NONE);
	// The maximum itself is already refused, so a valid count is at most one less, as the last
	// check confirms.
	for (int16_t parts : {int16_t(MAXIMUM_NUMBER_OF_PARTS_PER_PROJECTILE_GROUP), int16_t(-1), int16_t(30000)})
	{
		projectile_group_definition group = *get_default_projectile_group_definition();
		group.number_of_parts = parts;
		// Each part gets a projectile that exists, which leaves the count as the one thing wrong
		// with the group.
		for (projectile_group_part_definition &part : group.parts)
			part.projectile_tag = subgroup_tag_from_name("shard");
		std::string name = "parts " + std::to_string(parts);
		EXPECT_EQ(load_group(name.c_str(), group), NONE) << parts;
		EXPECT_EQ(get_pending_error(), _error_data_corrupted) << parts;
		clear_error();
	}
	projectile_group_definition most = *get_default_projectile_group_definition();
	most.number_of_parts = MAXIMUM_NUMBER_OF_PARTS_PER_PROJECTILE_GROUP - 1;
	for (projectile_group_part_definition &part : most.parts) part.projectile_tag = subgroup_tag_from_name("shard");
	EXPECT_NE(load_group("fourteen", most), NONE);
}

TEST_F(ProjectileTest, MarkersLeaveDormantProjectiles)
{
	ASSERT_NE(load("relic", dart()), NONE);
	marker_palette_entry entry = {};
	entry.type = _marker_projectile;
	entry.definition_tag = subgroup_tag_from_name("relic");
	entry.team_index = int16_t(NONE);
	resolve_projectile_palette_entry(&entry);
	ASSERT_NE(entry.definition_index, NONE);
	ASSERT_TRUE(set_mesh_marker_palette(&entry, 1));
	marker_data marker = {};
	marker.type = _marker_projectile;
	marker.palette_index = 0;
	marker.location = {CENTRE + 300, CENTRE - 200, 0};
	ASSERT_TRUE(set_mesh_markers(&marker, 1));
	// The marker names palette entry 0 and no definition, so the map's own entry must hold the
	// index that was resolved in the local one.
	get_marker_palette_entry(_marker_projectile, 0)->definition_index = entry.definition_index;
	marker_data *placed;
	// Yields the map's marker, not the local one above; the new object's index and identifier are
	// written there.
	ASSERT_EQ(get_markers(_marker_projectile, &placed), 1);
	int32_t in_flight = projectiles_in_flight();
	int16_t object = new_projectile_from_marker(placed);
	ASSERT_NE(object, NONE);
	EXPECT_EQ(placed->object_index, object);
	EXPECT_EQ(placed->object_identifier, get_object(object)->identifier);
	EXPECT_EQ(get_object(object)->owner, _object_is_dormant_projectile);
	EXPECT_EQ(get_object(object)->location.location.x, CENTRE + 300);
	EXPECT_TRUE(get_object(object)->flags & _object_came_to_rest_flag);
	EXPECT_EQ(projectiles_in_flight(), in_flight) << "a dormant projectile takes no slot";
}
} // namespace

namespace
{
// The local particle groups alive now.
std::vector<const local_projectile_group_data *> local_groups(void)
{
	// The pointers lead into the live array, so the list has to be fetched again after groups
	// start or end.
	std::vector<const local_projectile_group_data *> groups;
	data_array *array = get_local_projectile_group_data_array();
	for (int16_t i = 0; i < array->count; ++i)
		if (const void *group = get_datum_if_used(array, i))
			groups.push_back(static_cast<const local_projectile_group_data *>(group));
	return groups;
}
} // namespace

// A projectile's particles follow its object; a burst's start at the place
// object, in the source object's colours.
TEST_F(ProjectileTest, ParticlesGoWithProjectilesAndBursts)
{
	ASSERT_TRUE(write_sample_local_effect_tags());
	tag sparks = subgroup_tag_from_name(SAMPLE_LOCAL_EFFECT_NAME);

	projectile_definition sparkling = dart();
	sparkling.local_projectile_group_tag = sparks;
	int16_t definition = load("sparkling dart", sparkling);
	ASSERT_NE(definition, NONE);
	int16_t projectile = launch(definition, {CENTRE, CENTRE, 3000}, {10, 0, 0});
	ASSERT_NE(projectile, NONE);
	std::vector<const local_projectile_group_data *> groups = local_groups();
	ASSERT_EQ(groups.size(), 1u);
	// The group is tied to the object index, not to the projectile slot.
	EXPECT_EQ(groups[0]->central_object_index, get_projectile(projectile)->object_index);
	EXPECT_EQ(groups[0]->center.x, CENTRE);
	EXPECT_EQ(groups[0]->center.y, CENTRE);

	projectile_group_definition burst = *get_default_projectile_group_definition();
	burst.local_projectile_group_tag = sparks;
	int16_t group = load_group("sparkling burst", burst);
	ASSERT_NE(group, NONE);
	// Place and source stand 4096 units apart, so the group's centre shows which of the two was
	// used.
	int16_t place = this->place(CENTRE + 2048, CENTRE, 0, NONE);
	int16_t source = this->place(CENTRE - 2048, CENTRE, 0, NONE);
	// The colour sits above the lowest three bits of the permutation, so 5 << 3 should come out as
	// colour table 5.
	get_object(source)->permutation = 5 << 3;
	projectile_group_request request;
	initialize_projectile_group_request(&request, group);
	request.place_object_index = place;
	request.source_object_index = source;
	new_projectile_group(&request);
	groups = local_groups();
	ASSERT_EQ(groups.size(), 2u);
	// The order of the slots is not taken for granted; the burst's group is found by its central
	// object, the other being the dart's.
	const local_projectile_group_data *started = groups[0]->central_object_index == place ? groups[0] : groups[1];
	EXPECT_EQ(started->central_object_index, place);
	EXPECT_EQ(started->center.x, CENTRE + 2048);
	EXPECT_EQ(started->color_table_override, 5);
}
