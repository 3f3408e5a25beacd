// Where the game finds its files: its folders in the application folder,
// else beside the installed program (never the player's recordings), and
// names from outside that never leave their folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cseries/files.h"
#include "cseries/system_utilities.h"
#include "engine/data/engine_tag_fixture.h"
#include "engine/services/shell_services.h"
#include "platform/platform_files.h"

namespace
{
class GameFiles : public EngineTagTest
{
  protected:
	static void write_file(const std::filesystem::path &path)
	{
		if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
		std::ofstream(path) << "data";
	}

	static std::filesystem::path install_folder(void)
	{
		return std::filesystem::read_symlink("/proc/self/exe").parent_path();
	}

	// The file a found path names, as the file layer opens it.
	static bool opens(const char *path)
	{
		file_refnum file;
		if (open_file_for_reading(path, &file) != 0) return false;
		close_file(file);
		return true;
	}
};

TEST_F(GameFiles, AFolderOfTheApplicationFolderIsFoundAndAMissingOneIsNot)
{
	// Every kind of file is named.
	EXPECT_EQ(countstr(132), NUMBER_OF_GAME_FILES);
	char path[MAXIMUM_FILE_PATH_SIZE];
	EXPECT_EQ(find_game_file(path, _game_file_cd_audio), _game_file_not_found);
	EXPECT_EQ(find_game_file_named(path, _game_file_cd_audio, "track01.wav"), _game_file_not_found);

	write_file("cd/track01.wav");
	ASSERT_EQ(find_game_file(path, _game_file_cd_audio), _game_file_found);
	EXPECT_TRUE(std::string(path).ends_with("\\cd")) << path;
	ASSERT_EQ(find_game_file_named(path, _game_file_cd_audio, "track01.wav"), _game_file_found);
	EXPECT_TRUE(std::string(path).ends_with("\\cd\\track01.wav")) << path;
	EXPECT_TRUE(opens(path));
	EXPECT_EQ(find_game_file_named(path, _game_file_cd_audio, "track02.wav"), _game_file_not_found);
	EXPECT_EQ(find_game_file_named(path, _game_file_cutscenes, "track01.wav"), _game_file_not_found)
		<< "each kind of file has its own folder";
}

TEST_F(GameFiles, ANameFromOutsideNeverLeavesItsFolder)
{
	// Files beside the folder and above the application folder that a name
	// might reach.
	write_file("cd/track01.wav");
	write_file("secret.txt");
	write_file("cutscenes/intro.mov");
	const char *const refused[] = {"", ".", "..", "..\\secret.txt", "../secret.txt", "\\secret.txt", "/etc/passwd",
		"..\\cutscenes\\intro.mov", "sub\\track01.wav", "c:secret.txt", "..\\..\\secret.txt"};
	for (const char *name : refused)
	{
		char path[MAXIMUM_FILE_PATH_SIZE] = "untouched";
		EXPECT_FALSE(game_file_name_is_plain(name)) << name;
		EXPECT_EQ(find_game_file_named(path, _game_file_cd_audio, name), _game_file_not_found) << name;
		EXPECT_STREQ(path, "") << name;
	}
	const char *const plain[] = {"track01.wav", "..track", "a..b.wav", "intro.mov "};
	for (const char *name : plain) EXPECT_TRUE(game_file_name_is_plain(name)) << name;
	EXPECT_FALSE(game_file_name_is_plain(nullptr));
}

TEST_F(GameFiles, TheInstalledFilesAreTheFallbackButNeverForRecordings)
{
	// Unique names, so that no other test meets them beside the program.
	const std::string name = "game-files-" + std::to_string(::getpid()) + ".bin";
	const std::filesystem::path installed_movie = install_folder() / "cutscenes" / name;
	const std::filesystem::path installed_recording = install_folder() / "recordings" / name;
	write_file(installed_movie);
	write_file(installed_recording);
	char path[MAXIMUM_FILE_PATH_SIZE];
	EXPECT_EQ(find_game_file_named(path, _game_file_cutscenes, name.c_str()), _game_file_found);
	EXPECT_TRUE(opens(path)) << path;
	EXPECT_EQ(find_game_file_named(path, _game_file_recordings, name.c_str()), _game_file_not_found);

	// The application folder's own file comes first.
	write_file("cutscenes/" + name);
	ASSERT_EQ(find_game_file_named(path, _game_file_cutscenes, name.c_str()), _game_file_found);
	char current[MAXIMUM_FILE_PATH_SIZE];
	ASSERT_TRUE(platform_get_current_directory(current, sizeof(current)));
	EXPECT_TRUE(std::string(path).starts_with(current)) << path;

	// The folders stay: another copy of the tests may be using them.
	std::filesystem::remove(installed_movie);
	std::filesystem::remove(installed_recording);
}

} // namespace
