// Sample data made with the engine's own writers: small tags of real groups
// written as local tags and gathered into archives by the store's archive
// writer. Used by the sample data builder and by the tests, which build their
// own small application folders the same way. Everything works in the
// application folder, which is the working folder.
#pragma once

#include <cstdint>

#include "tag_files/tag_files.h"

struct sample_tag
{
	tag group_tag;
	// The id is made from the name (a four-letter word gives itself).
	const char *name;
	const void *data;
	int32_t size;
	// NONE keeps the group's default.
	int16_t foundation_file_index;
};

// A plain-text sample tag ("text", "stli" and the other text groups).
sample_tag sample_text_tag(tag group_tag, const char *name, const char *text);

// Creates the tag as a local tag and writes its data; NONE on failure. The
// store must be open.
tag_index write_sample_local_tag(const sample_tag *sample);

// Writes "<folder>\<file name>" as an archive of the given type and version
// holding the tags, by creating them as local tags, writing the archive and
// deleting the local tags again. No local tag of the same group and name may
// exist. The store must be open; it stays open without the new archive loaded.
bool write_sample_archive(const char *folder, const char *file_name, int16_t type, int16_t version,
	const sample_tag *tags, int32_t tag_count);

// Builds the sample application folder: "local", "plugins", "tags" and the
// five foundation archives with a few small tags each, then opens the store
// on it. The store must be initialised. True when the store then has all
// foundation files.
bool build_sample_application_folder(void);
