// The web page opener: which addresses reach the desktop's handler, and that
// the handler gets the address as its one argument, with no shell between.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "metaserver/web_page_opener.h"
#include "platform/platform_process.h"
#include "platform/platform_time.h"

namespace
{
namespace fs = std::filesystem;

std::vector<std::string> opened;

int recording_opener(const char *address)
{
	opened.push_back(address);
	return 0;
}

class WebPageOpener : public testing::Test
{
  protected:
	void SetUp() override
	{
		opened.clear();
		set_platform_web_page_opener(recording_opener);
	}
	void TearDown() override
	{
		set_platform_web_page_opener(nullptr);
	}
};
}

TEST_F(WebPageOpener, OnlyAbsoluteWebAddressesReachTheHandler)
{
	struct case_data
	{
		std::string address;
		bool opened;
	} cases[] = {
		{"http://example.org/", true},
		{"https://example.org/news?id=4#top", true},
		{"HTTPS://Example.org", true},
		{"https://h/?a=1;b=$(id)&c=`id`|x", true}, // only a shell would read these
		{"https://" + std::string(247, 'a'), true}, // 255 characters
		{"https://" + std::string(248, 'a'), false},
		{"", false},
		{"example.org", false},
		{"/usr/bin/xterm", false},
		{"file:///etc/passwd", false},
		{"javascript:alert(1)", false},
		{"ftp://example.org/", false},
		{"mailto:someone@example.org", false},
		{"http://", false},
		{"http:///etc/passwd", false},
		{"https://example.org/a b", false},
		{"https://example.org/\n--help", false},
		{"https://example.org/\x7f", false},
		{"https://example.org/\xe9", false},
		{"-https://example.org", false},
	};
	for (const case_data &test : cases)
	{
		SCOPED_TRACE(test.address);
		opened.clear();
		uint16_t result = open_web_page(test.address.c_str());
		EXPECT_EQ(result == 0, test.opened);
		EXPECT_EQ(opened, test.opened ? std::vector<std::string>{test.address} : std::vector<std::string>{});
	}
	EXPECT_NE(open_web_page(nullptr), 0);
	EXPECT_TRUE(opened.empty());
}

TEST_F(WebPageOpener, TheHandlersErrorComesBack)
{
	set_platform_web_page_opener([](const char *) { return 0x10002; });
	EXPECT_EQ(open_web_page("https://example.org/"), 2);
}

// The real handler is started without a shell: a stand-in xdg-open first on
// the path writes down its arguments, and the address's shell characters run
// nothing.
TEST(WebPageHandler, TheAddressIsTheHandlersOneArgument)
{
	fs::path folder = fs::temp_directory_path() / ("web_page_handler_" + std::to_string(getpid()));
	fs::create_directories(folder);
	fs::path record = folder / "arguments";
	fs::path handler = folder / "xdg-open";
	// Written aside and moved into place, so the test never reads half of it.
	std::ofstream(handler) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record.string()
						   << ".part' && mv '" << record.string() << ".part' '" << record.string() << "'\n";
	fs::permissions(handler, fs::perms::owner_all);
	const char *old_path = std::getenv("PATH");
	std::string saved = old_path ? old_path : "";
	setenv("PATH", (folder.string() + ":" + saved).c_str(), 1);

	std::string marker = (folder / "ran").string();
	std::string address = "https://h/?a=1;touch${IFS}" + marker + "&b=$(touch${IFS}" + marker + ")";
	uint16_t result = open_web_page(address.c_str());
	setenv("PATH", saved.c_str(), 1);
	EXPECT_EQ(result, 0);
	uint32_t start = platform_tick_count();
	while (!fs::exists(record) && platform_tick_count() - start < 5000) platform_sleep_milliseconds(10);
	std::ifstream stream(record);
	std::string arguments((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
	EXPECT_EQ(arguments, address + "\n");
	EXPECT_FALSE(fs::exists(marker));
	fs::remove_all(folder);
}
