#include "sample_data.h"

#include <cstring>
#include <vector>

sample_tag sample_text_tag(tag group_tag, const char *name, const char *text)
{
	return sample_tag{group_tag, name, text, int32_t(std::strlen(text)), int16_t(NONE)};
}

tag_index write_sample_local_tag(const sample_tag *sample)
{
	tag_index index = tag_file_create(sample->group_tag, sample->name, get_tag_group_version(sample->group_tag));
	if (index == NONE) return NONE;
	bool written = (!sample->size || tag_file_write(&index, 0, sample->size, sample->data)) &&
		(sample->foundation_file_index == NONE ||
			tag_file_set_foundation_file_index(&index, sample->foundation_file_index));
	if (written) return index;
	tag_file_delete(index);
	return NONE;
}

bool write_sample_archive(const char *folder, const char *file_name, int16_t type, int16_t version,
	const sample_tag *tags, int32_t tag_count)
{
	std::vector<tag_index> indexes;
	bool good = true;
	for (int32_t i = 0; i < tag_count && good; ++i)
	{
		tag_index index = write_sample_local_tag(&tags[i]);
		good = index != NONE;
		if (good) indexes.push_back(index);
	}

	if (good)
	{
		file_reference reference;
		file_reference_initialize(&reference, _file_reference_application_relative);
		file_reference_add_directory(&reference, folder);
		file_reference_set_name(&reference, file_name);
		good = write_monolithic_file(&reference, "", type, version, indexes.data(), int32_t(indexes.size()));
	}
	for (tag_index index : indexes) tag_file_delete(index);
	return good;
}

bool build_sample_application_folder(void)
{
	static const char small_install_text[] =
		"Sample data for Scarwick, written by build_sample_data with the engine's own archive writer.\n";
	static const char sample_strings[] = "Scarwick\nsample data\nsmall install\n";
	static const char medium_install_text[] = "The medium install's sample text.\n";
	static const char large_install_text[] = "The large install's sample text.\n";
	static const char international_strings[] = "international\nsmall install\n";
	static const char international_large_text[] = "The international large install's sample text.\n";

	const sample_tag small_install[] = {
		sample_text_tag(four_cc("text"), "sample data", small_install_text),
		sample_text_tag(four_cc("stli"), "sample strings", sample_strings),
	};
	const sample_tag medium_install[] = {sample_text_tag(four_cc("text"), "medium sample", medium_install_text)};
	const sample_tag large_install[] = {sample_text_tag(four_cc("text"), "large sample", large_install_text)};
	const sample_tag international_small_install[] = {
		sample_text_tag(four_cc("stli"), "international strings", international_strings)};
	const sample_tag international_large_install[] = {
		sample_text_tag(four_cc("text"), "international sample", international_large_text)};

	struct archive
	{
		const sample_tag *tags;
		int32_t count;
	};
	const archive archives[NUMBER_OF_FOUNDATION_FILES] = {
		{small_install, int32_t(number_of_elements(small_install))},
		{medium_install, int32_t(number_of_elements(medium_install))},
		{large_install, int32_t(number_of_elements(large_install))},
		{international_small_install, int32_t(number_of_elements(international_small_install))},
		{international_large_install, int32_t(number_of_elements(international_large_install))},
	};

	if (!tag_files_open(false, nullptr, 0, int16_t(NONE))) return false;
	bool good = true;
	for (int16_t index = 0; index < NUMBER_OF_FOUNDATION_FILES && good; ++index)
	{
		std::vector<sample_tag> tags(archives[index].tags, archives[index].tags + archives[index].count);
		for (sample_tag &sample : tags) sample.foundation_file_index = index;
		good = write_sample_archive(get_tag_file_string(_tag_file_string_tags),
			get_tag_file_string(int16_t(_tag_file_string_first_foundation_file + index)), _tag_file_type_foundation, 0,
			tags.data(), int32_t(tags.size()));
	}
	return good && tag_files_open(false, nullptr, 0, int16_t(NONE)) && tag_files_have_all_foundation_files();
}
