/*
 * Turns toolkit key codes into Windows virtual keys, and those into the engine's own key codes.
 * Letters, digits and F1 to F12 are computed as offsets within contiguous runs; other keys are
 * looked up in small constant tables. The engine step runs its table backwards, searching for the
 * virtual key and returning the index where it sits. Zero means "no virtual key" and -1 "no engine
 * key", so the first must be caught before the second search. There is no mutable state, so calls
 * may come in any order.
 */
#include "platform/qt/platform_qt.h"
#include "platform/platform_keyboard.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace
{
enum : uint8_t
{
	_virtual_key_back = 0x08,
	_virtual_key_tab = 0x09,
	_virtual_key_return = 0x0D,
	_virtual_key_shift = 0x10,
	_virtual_key_control = 0x11,
	_virtual_key_menu = 0x12,
	_virtual_key_escape = 0x1B,
	_virtual_key_space = 0x20,
	_virtual_key_prior = 0x21,
	_virtual_key_next = 0x22,
	_virtual_key_end = 0x23,
	_virtual_key_home = 0x24,
	_virtual_key_left = 0x25,
	_virtual_key_up = 0x26,
	_virtual_key_right = 0x27,
	_virtual_key_down = 0x28,
	_virtual_key_insert = 0x2D,
	_virtual_key_delete = 0x2E,
	_virtual_key_numpad0 = 0x60,
	_virtual_key_f1 = 0x70,
	_virtual_key_oem_plus = 0xBB,
	_virtual_key_oem_minus = 0xBD,
	_virtual_key_oem_3 = 0xC0,
	// 219 is 0xDB and 221 is 0xDD, the values the shifted braces map to further down, so a bracket
	// and its brace give one key.
	_virtual_key_oem_4 = 219,
	_virtual_key_oem_6 = 221
};

struct key_translation
{
	int qt_key;
	uint8_t virtual_key;
};

// Return and Enter share a virtual key here, so the keypad's Enter can't be told apart after this
// lookup; engine_key_code_from_qt_key tests for it beforehand.
constexpr key_translation key_translations[] = {
	{Qt::Key_Backspace, _virtual_key_back},
	{Qt::Key_Tab, _virtual_key_tab},
	{Qt::Key_Return, _virtual_key_return},
	{Qt::Key_Enter, _virtual_key_return},
	{Qt::Key_Shift, _virtual_key_shift},
	{Qt::Key_Control, _virtual_key_control},
	{Qt::Key_Alt, _virtual_key_menu},
	{Qt::Key_Escape, _virtual_key_escape},
	{Qt::Key_Space, _virtual_key_space},
	{Qt::Key_PageUp, _virtual_key_prior},
	{Qt::Key_PageDown, _virtual_key_next},
	{Qt::Key_End, _virtual_key_end},
	{Qt::Key_Home, _virtual_key_home},
	{Qt::Key_Left, _virtual_key_left},
	{Qt::Key_Up, _virtual_key_up},
	{Qt::Key_Right, _virtual_key_right},
	{Qt::Key_Down, _virtual_key_down},
	{Qt::Key_Insert, _virtual_key_insert},
	{Qt::Key_Delete, _virtual_key_delete},
	{Qt::Key_Plus, _virtual_key_oem_plus},
	{Qt::Key_Equal, _virtual_key_oem_plus},
	{Qt::Key_Minus, _virtual_key_oem_minus},
	{Qt::Key_QuoteLeft, _virtual_key_oem_3},
	{Qt::Key_BracketLeft, _virtual_key_oem_4},
	{Qt::Key_BracketRight, _virtual_key_oem_6},
};

// Keys the table above leaves out.
constexpr key_translation more_key_translations[] = {{Qt::Key_F13, 0x7C}, {Qt::Key_F14, 0x7D}, {Qt::Key_F15, 0x7E},
	{Qt::Key_CapsLock, 0x14}, {Qt::Key_Semicolon, 0xBA}, {Qt::Key_Apostrophe, 0xDE}, {Qt::Key_Comma, 0xBC},
	{Qt::Key_Period, 0xBE}, {Qt::Key_Slash, 0xBF}, {Qt::Key_Backslash, 0xDC}, {Qt::Key_Meta, 0x5B},
	{Qt::Key_Super_L, 0x5B}, {Qt::Key_Super_R, 0x5C}, {Qt::Key_NumLock, 0x90}, {Qt::Key_AltGr, 0x12},
	// With Shift held the toolkit names the character, not the key: the
	// same key is meant (a typed ':' is Shift and ';').
	{Qt::Key_Colon, 0xBA}, {Qt::Key_QuoteDbl, 0xDE}, {Qt::Key_Less, 0xBC}, {Qt::Key_Greater, 0xBE},
	{Qt::Key_Question, 0xBF}, {Qt::Key_Bar, 0xDC}, {Qt::Key_Underscore, 0xBD}, {Qt::Key_BraceLeft, 0xDB},
	{Qt::Key_BraceRight, 0xDD}, {Qt::Key_AsciiTilde, 0xC0}};

// The keypad's keys by their own virtual keys.
constexpr key_translation keypad_translations[] = {{Qt::Key_Slash, 0x6F}, {Qt::Key_Asterisk, 0x6A},
	{Qt::Key_Minus, 0x6D}, {Qt::Key_Plus, 0x6B}, {Qt::Key_Period, 0x6E}, {Qt::Key_Comma, 0x6E}, {Qt::Key_Delete, 0x6E}};

// The first match wins. Zero can serve as "not found" because no table entry maps to it.
uint8_t find_translation(const key_translation *translations, size_t count, int key)
{
	for (size_t i = 0; i < count; ++i)
		if (translations[i].qt_key == key) return translations[i].virtual_key;
	return 0;
}
}

uint8_t windows_virtual_key_from_qt_key(int key, bool keypad)
{
	// Keypad keys without a code of their own fall through to the general lookups: Home on the
	// keypad gives 0x24, like the ordinary Home.
	if (keypad)
	{
		// Must precede the plain digit test below, which would accept the same key: 5 gives 0x65
		// on the keypad but 0x35 elsewhere.
		if (key >= Qt::Key_0 && key <= Qt::Key_9) return uint8_t(_virtual_key_numpad0 + (key - Qt::Key_0));
		if (uint8_t virtual_key = find_translation(keypad_translations, std::size(keypad_translations), key))
			return virtual_key;
	}
	if (key >= Qt::Key_A && key <= Qt::Key_Z) return uint8_t('A' + (key - Qt::Key_A));
	if (key >= Qt::Key_0 && key <= Qt::Key_9) return uint8_t('0' + (key - Qt::Key_0));
	// F5 gives 0x70 + 4 = 0x74. F13 to F15 come from the second table.
	if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return uint8_t(_virtual_key_f1 + (key - Qt::Key_F1));
	if (uint8_t virtual_key = find_translation(key_translations, std::size(key_translations), key)) return virtual_key;
	return find_translation(more_key_translations, std::size(more_key_translations), key);
}

namespace
{
enum : int16_t
{
	// This slot holds 0 in the table below, so the search by virtual key can't return it.
	_engine_key_keypad_enter = 98
};

enum : uint8_t
{
	// Absent from the table below, so it needs its own test before the search.
	RIGHT_WINDOWS_VIRTUAL_KEY = 0x5C
};

// The Windows virtual key of each engine key code; 0 where it has none.
constexpr uint8_t virtual_key_of_engine_key[PLATFORM_NUMBER_OF_ENGINE_KEYS] = {0x1B, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75,
	0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0xC0, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39,
	0x30, 0xBD, 0xBB, 0x08, 0x09, 0x51, 0x57, 0x45, 0x52, 0x54, 0x59, 0x55, 0x49, 0x4F, 0x50, 0xDB, 0xDD, 0xDC, 0x14,
	0x41, 0x53, 0x44, 0x46, 0x47, 0x48, 0x4A, 0x4B, 0x4C, 0xBA, 0xDE, 0x0D, 0x10, 0x5A, 0x58, 0x43, 0x56, 0x42, 0x4E,
	0x4D, 0xBC, 0xBE, 0xBF, 0x11, 0x5B, 0x12, 0x20, 0x26, 0x28, 0x25, 0x27, 0x2D, 0x24, 0x21, 0x2E, 0x23, 0x22, 0x90, 0,
	0x6F, 0x6A, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6D, 0x6B, 0, 0x6E};

}

int16_t engine_key_code_from_virtual_key(uint8_t virtual_key)
{
	// The table marks gaps with 0, so without this test a key with no virtual key would match the
	// first gap and come back as engine code 83.
	if (virtual_key == 0) return -1;
	// The right-hand Windows key is a twin of its own.
	if (virtual_key == RIGHT_WINDOWS_VIRTUAL_KEY) return _platform_right_windows_key;
	// The index is the answer: 0x41, the letter A, is found at 45.
	for (int16_t code = 0; code < PLATFORM_NUMBER_OF_ENGINE_KEYS; ++code)
		if (virtual_key_of_engine_key[code] == virtual_key) return code;
	return -1;
}

// Keypad 5 becomes 0x65 and then engine code 91, while the main row's 5 becomes 0x35 and then 21.
int16_t engine_key_code_from_qt_key(int key, bool keypad)
{
	// The keypad's Enter has no virtual key of its own.
	if (keypad && (key == Qt::Key_Enter || key == Qt::Key_Return)) return _engine_key_keypad_enter;
	return engine_key_code_from_virtual_key(windows_virtual_key_from_qt_key(key, keypad));
}
