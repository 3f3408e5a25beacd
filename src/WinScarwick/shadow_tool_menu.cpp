/*
 * Builds the popup afresh from the item table for each press, runs it and returns the chosen
 * item's number. Items name their submenu by text, and a map that lasts for one run finds the
 * submenu again. Installing hands the run function to the popup's own module; removing hands it
 * null.
 */
#include "WinScarwick/shadow_tool_menu.h"

#include <map>
#include <string>

#include <QAction>
#include <QCursor>
#include <QMenu>

#include "scarwick/pictures/shadow_tool_popup.h"
#include "WinScarwick/screen_layer.h"

namespace
{
QMenu *submenu_for(QMenu *popup, std::map<std::string, QMenu *> *submenus, const shadow_tool_item *item)
{
	if (!item->submenu) return popup;
	auto found = submenus->find(item->submenu);
	if (found != submenus->end()) return found->second;
	// The separator goes in front of the submenu's entry in the popup, and only when its first
	// item creates it.
	if (item->starts_section) popup->addSeparator();
	QMenu *submenu = popup->addMenu(QString::fromLatin1(item->submenu));
	submenus->emplace(item->submenu, submenu);
	return submenu;
}

void add_shadow_tool_item(
	QMenu *popup, std::map<std::string, QMenu *> *submenus, const shadow_tool_item *item, const world_point2d *point)
{
	QMenu *menu = submenu_for(popup, submenus, item);
	// For an item in a submenu, submenu_for has already dealt with the separator.
	if (menu == popup && item->starts_section) popup->addSeparator();
	QAction *action = menu->addAction(QString::fromLatin1(item->text));
	// The item number travels with the action and is read back after the menu closes.
	action->setData(item->item);
	bool enabled = false, checked = false;
	get_shadow_tool_item_state(item->item, point, &enabled, &checked);
	action->setEnabled(enabled);
	// Only "Protected" is a switch.
	if (item->item == FIRST_SHADOW_TOOL_ITEM)
	{
		action->setCheckable(true);
		action->setChecked(checked);
	}
}

// Shown at the pointer, where the press is held; the menu takes the release.
uint16_t run_shadow_tool_menu(int16_t, int16_t, const world_point2d *point)
{
	// The popup owns its submenus and actions, so the chosen action stays valid until the return.
	QMenu popup(get_shell_window(_shell_main_window));
	popup.setObjectName(QString::number(SHADOW_TOOL_MENU_RESOURCE_ID));
	popup.setTitle("Shadow Tool");
	popup.setWindowTitle(popup.title());
	std::map<std::string, QMenu *> submenus;
	for (int16_t index = 0; index < NUMBER_OF_SHADOW_TOOL_ITEMS; ++index)
		add_shadow_tool_item(&popup, &submenus, get_shadow_tool_item(index), point);
	QAction *chosen = popup.exec(QCursor::pos());
	// A menu closed without a choice gives 0.
	return chosen ? uint16_t(chosen->data().toUInt()) : 0;
}
} // namespace

void install_shadow_tool_menu_window(void)
{
	install_shadow_tool_menu(run_shadow_tool_menu);
}

void remove_shadow_tool_menu_window(void)
{
	install_shadow_tool_menu(nullptr);
}
