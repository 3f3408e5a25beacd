// Configuration strings and TCP/IP configurations: typed reads and writes,
// and the seven keys a configuration is read from.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "networking/uber_networking.h"
#include "uber/netmodulemanager/uber.h"
#include "uber/netmodules/config_strings.h"
#include "uber/netmodules/tcp_ip/module.h"

namespace
{
// Found is reported apart from the value, so a stored zero can be told from a missing key. The
// size goes in as the room available, four bytes for a long.
int32_t read_long(const char *text, const char *key, bool *found)
{
	int32_t value = 0, size = 4;
	*found = get_config_string_value(text, key, _config_long_type, &value, &size);
	return value;
}

// Every entry, the last one too, ends with a tab, which lets without_key cut out any of them the
// same way.
const char *const GOOD_CONFIG =
	"type=1231971700\tversion=256\tgameID=1987015278\tgameName=Field\tmode=2\tIPaddr=10.0.0.1\tIPport=3453\t";

// Erases the entry together with its tab: "mode" removes the seven characters of "mode=2\t". The
// key must be present, because erasing from npos throws.
std::string without_key(const char *key)
{
	std::string text = GOOD_CONFIG;
	size_t at = text.find(std::string(key) + "=");
	size_t end = text.find('\t', at);
	return text.erase(at, end - at + 1);
}
}

TEST(ConfigStrings, ValuesAreReadByType)
{
	const char *text = "port=-5\tname=Ridge\tflag=true\tdata=00FFa1\tbytes=0AFF10\tempty=";
	bool found;
	EXPECT_EQ(read_long(text, "port", &found), 5); // the sign is skipped
	EXPECT_TRUE(found);
	char name[8];
	// Size is the buffer's capacity on the way in and the bytes used on the way out, with the
	// terminating zero counted: five letters give 6.
	int32_t size = sizeof(name);
	ASSERT_TRUE(get_config_string_value(text, "name", _config_string_type, name, &size));
	EXPECT_STREQ(name, "Ridge");
	EXPECT_EQ(size, 6);
	size = 5; // "Ridge" and its zero need 6
	EXPECT_FALSE(get_config_string_value(text, "name", _config_string_type, name, &size));
	uint8_t flag = 0;
	size = 1;
	ASSERT_TRUE(get_config_string_value(text, "flag", _config_boolean_type, &flag, &size));
	EXPECT_EQ(flag, 1);
	uint8_t bytes[3];
	// Data is written as two hex digits a byte, so "0AFF10" needs exactly three bytes and a
	// capacity of two is refused.
	size = 3;
	ASSERT_TRUE(get_config_string_value(text, "bytes", _config_data_type, bytes, &size));
	EXPECT_EQ(bytes[0], 0x0A);
	EXPECT_EQ(bytes[1], 0xFF);
	EXPECT_EQ(bytes[2], 0x10);
	size = 2;
	EXPECT_FALSE(get_config_string_value(text, "bytes", _config_data_type, bytes, &size));
	size = 3;
	EXPECT_TRUE(get_config_string_value(text, "data", _config_data_type, bytes, &size)); // a bogus digit goes on
	// The || runs the call before found is read, so the check demands both a zero value and a
	// false flag.
	EXPECT_FALSE(read_long(text, "missing", &found) || found);
	EXPECT_FALSE(read_long(text, "por", &found) || found); // keys compare whole
	char empty[4];
	size = sizeof(empty);
	// A key with nothing after its "=" counts as found and gives an empty string, unlike a missing
	// key. It is also the last entry, with no tab behind it.
	EXPECT_TRUE(get_config_string_value(text, "empty", _config_string_type, empty, &size));
	EXPECT_STREQ(empty, "");
}

TEST(ConfigStrings, SettingReplacesInPlaceOrAppendsWithinTheCapacity)
{
	char buffer[64] = "a=1\tb=2";
	int32_t value = 12345;
	// The new value is four characters longer than the old one, so the entry for "b" has to move
	// up, not be overwritten.
	ASSERT_TRUE(set_config_string_value(buffer, sizeof(buffer), "a", _config_long_type, &value, 4));
	EXPECT_STREQ(buffer, "a=12345\tb=2");
	ASSERT_TRUE(set_config_string_value(buffer, sizeof(buffer), "c", _config_string_type, "text", 0));
	EXPECT_STREQ(buffer, "a=12345\tb=2\tc=text");
	char empty[16] = "";
	// The first entry in an empty buffer gets no tab before it.
	ASSERT_TRUE(set_config_string_value(empty, sizeof(empty), "k", _config_string_type, "v", 0));
	EXPECT_STREQ(empty, "k=v");
	char small[12] = "a=1";
	// The result, "a=1\tlong=value", would take 14 characters and a zero, more than the 12 bytes
	// here. A refused set leaves the buffer untouched.
	EXPECT_FALSE(set_config_string_value(small, sizeof(small), "long", _config_string_type, "value", 0));
	EXPECT_STREQ(small, "a=1");
	const uint8_t data[2] = {0xAB, 0x01};
	// This one takes 10 characters and a zero, 11 bytes in all, and so fits.
	ASSERT_TRUE(set_config_string_value(small, sizeof(small), "d", _config_data_type, data, 2));
	EXPECT_STREQ(small, "a=1\td=AB01");
	// A tab inside a value would end its entry and start one of its own.
	EXPECT_FALSE(set_config_string_value(buffer, sizeof(buffer), "c", _config_string_type, "x\tIPaddr=1.2.3.4", 0));
	// An "=" inside a key would blur where the key ends and the value starts, so it is refused as
	// well. Neither refusal may alter the buffer.
	EXPECT_FALSE(set_config_string_value(buffer, sizeof(buffer), "a=b", _config_string_type, "x", 0));
	EXPECT_STREQ(buffer, "a=12345\tb=2\tc=text");
}

TEST(ConfigStrings, AConfigurationIsReadOnlyWithAllSevenKeysRight)
{
	initialize_uber();
	PConfigRef configuration = nullptr;
	ASSERT_EQ(
		ProtocolCreateConfig(TCP_IP_MODULE_TYPE, four_cc("vorn"), "", nullptr, 0, GOOD_CONFIG, &configuration), 0);
	char text[1024];
	int16_t length = sizeof(text);
	ASSERT_EQ(ProtocolGetConfigString(configuration, text, &length), 0);
	// The length returned excludes any terminator, so the text is built from it. The entries come
	// back in the same order, without the tab that ended the last one.
	EXPECT_EQ(std::string(text, size_t(length)),
		"type=1231971700\tversion=256\tgameID=1987015278\tgameName=Field\tmode=2\tIPaddr=10.0.0.1\tIPport=3453");
	// When the room is too small the call fails and leaves the length as it was passed in.
	length = 10;
	EXPECT_EQ(ProtocolGetConfigString(configuration, text, &length), kNMConfigStringTooLongErr);
	EXPECT_EQ(length, 10);
	ProtocolDisposeConfig(configuration);

	// Each case spoils a single entry of the good configuration, so a refusal can only come from
	// that entry. The replacements act on the first match in the text. 65536 is the first number
	// that no longer fits a 16-bit port.
	struct case_data
	{
		const char *what;
		std::string text;
	} refused[] = {
		{"no mode", without_key("mode")},
		{"no type", without_key("type")},
		{"no address", without_key("IPaddr")},
		{"another version", std::string(GOOD_CONFIG).replace(std::string(GOOD_CONFIG).find("256"), 3, "255")},
		{"a port beyond 65535", std::string(GOOD_CONFIG).replace(std::string(GOOD_CONFIG).find("3453"), 4, "65536")},
		{"a name longer than its field",
			std::string(GOOD_CONFIG).replace(std::string(GOOD_CONFIG).find("Field"), 5, std::string(40, 'n'))},
		{"no socket in the mode",
			std::string(GOOD_CONFIG).replace(std::string(GOOD_CONFIG).find("mode=2"), 6, "mode=0")},
	};
	for (const case_data &c : refused)
	{
		SCOPED_TRACE(c.what);
		// Cleared each time, because the variable still holds the disposed configuration at first,
		// and the last check must show that a refusal hands nothing back.
		configuration = nullptr;
		EXPECT_EQ(ProtocolCreateConfig(TCP_IP_MODULE_TYPE, 1, "", nullptr, 0, c.text.c_str(), &configuration),
			kNMBadConfigErr);
		EXPECT_EQ(configuration, nullptr);
	}
	// A negative port reads as its digits.
	std::string negative = std::string(GOOD_CONFIG).replace(std::string(GOOD_CONFIG).find("3453"), 4, "-5");
	// The game id passed here is 1, yet the text is accepted with its own gameID, so the two need
	// not agree.
	ASSERT_EQ(ProtocolCreateConfig(TCP_IP_MODULE_TYPE, 1, "", nullptr, 0, negative.c_str(), &configuration), 0);
	length = sizeof(text);
	ProtocolGetConfigString(configuration, text, &length);
	EXPECT_NE(std::string(text, size_t(length)).find("IPport=5"), std::string::npos);
	ProtocolDisposeConfig(configuration);
	release_uber();
}

TEST(ConfigStrings, TheDefaultPortComesFromTheGameId)
{
	// The port is the id modulo 31736 plus 1024, which keeps it between 1024 and 32759. An id of
	// 31736 wraps round to 1024, and 31737 gives 1025.
	struct case_data
	{
		uint32_t game_id;
		uint16_t port;
	} cases[] = {{0, 1024}, {31736, 1024}, {31737, 1025}, {four_cc("vorn"), uint16_t(four_cc("vorn") % 31736 + 1024)}};
	for (const case_data &c : cases) EXPECT_EQ(default_port_for_game(c.game_id), c.port) << c.game_id;
}

// The session's configuration carries the host's address most significant
// byte first and its port, each entry ended by a tab; a tab in the game's
// name cannot add entries of its own.
TEST(ConfigStrings, TheSessionsConfigurationNamesTheHostAndPort)
{
	initialize_uber();
	// Each byte of the host becomes one number: 0xC0A80005 is C0, A8, 00, 05, or 192.168.0.5. In
	// the second name the tab turns into a space, so the false address stays inside the gameName
	// entry.
	struct case_data
	{
		const char *name;
		uint32_t host;
		uint16_t port;
		const char *address_entry;
		const char *name_entry;
	} cases[] = {
		{"Field", 0xC0A80005, 3453, "IPaddr=192.168.0.5", "gameName=Field"},
		{"Bad\tIPaddr=6.6.6.6", 0x7F000001, 3453, "IPaddr=127.0.0.1", "gameName=Bad IPaddr=6.6.6.6"},
	};
	for (const case_data &c : cases)
	{
		SCOPED_TRACE(c.name);
		PConfigRef configuration = create_network_protocol_config(TCP_IP_MODULE_TYPE, c.name, c.host, c.port);
		ASSERT_TRUE(configuration);
		char text[1024];
		int16_t length = sizeof(text);
		ASSERT_EQ(ProtocolGetConfigString(configuration, text, &length), 0);
		std::string string(text, size_t(length));
		EXPECT_NE(string.find(std::string(c.address_entry) + "\t"), std::string::npos) << string;
		EXPECT_NE(string.find("IPport=3453"), std::string::npos) << string;
		EXPECT_NE(string.find(c.name_entry), std::string::npos) << string;
		ProtocolDisposeConfig(configuration);
	}
	release_uber();
}
