#include "platform/qt/platform_qt.h"

#include <cstddef>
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
	_virtual_key_oem_4 = 219,
	_virtual_key_oem_6 = 221
};

struct key_translation
{
	int qt_key;
	uint8_t virtual_key;
};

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
	{Qt::Key_Super_L, 0x5B}, {Qt::Key_Super_R, 0x5C}, {Qt::Key_NumLock, 0x90}, {Qt::Key_AltGr, 0x12}};

// The keypad's keys by their own virtual keys.
constexpr key_translation keypad_translations[] = {{Qt::Key_Slash, 0x6F}, {Qt::Key_Asterisk, 0x6A},
	{Qt::Key_Minus, 0x6D}, {Qt::Key_Plus, 0x6B}, {Qt::Key_Period, 0x6E}, {Qt::Key_Comma, 0x6E}, {Qt::Key_Delete, 0x6E}};

uint8_t find_translation(const key_translation *translations, size_t count, int key)
{
	for (size_t i = 0; i < count; ++i)
		if (translations[i].qt_key == key) return translations[i].virtual_key;
	return 0;
}
}

uint8_t windows_virtual_key_from_qt_key(int key, bool keypad)
{
	if (keypad)
	{
		if (key >= Qt::Key_0 && key <= Qt::Key_9) return uint8_t(_virtual_key_numpad0 + (key - Qt::Key_0));
		if (uint8_t virtual_key = find_translation(keypad_translations, std::size(keypad_translations), key))
			return virtual_key;
	}
	if (key >= Qt::Key_A && key <= Qt::Key_Z) return uint8_t('A' + (key - Qt::Key_A));
	if (key >= Qt::Key_0 && key <= Qt::Key_9) return uint8_t('0' + (key - Qt::Key_0));
	if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return uint8_t(_virtual_key_f1 + (key - Qt::Key_F1));
	if (uint8_t virtual_key = find_translation(key_translations, std::size(key_translations), key)) return virtual_key;
	return find_translation(more_key_translations, std::size(more_key_translations), key);
}
