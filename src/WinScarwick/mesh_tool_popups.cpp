#include "WinScarwick/mesh_tool_popups.h"

#include <algorithm>

#include <QComboBox>
#include <QLayout>
#include <QWidget>

#include "cseries/cseries.h"
#include "scarwick/mesh_tools/mesh_editor.h"
#include "WinScarwick/scarwick_frame.h"

namespace
{
enum
{
	// The box's list drops this much below the placeholder's height.
	POPUP_EXTRA_HEIGHT = 100
};

void select_popup_item(void *popup, int16_t item)
{
	QComboBox *combo_box = static_cast<QComboBox *>(popup);
	// The box's own signal must not bring the choice back round.
	QSignalBlocker quiet(combo_box);
	combo_box->setCurrentIndex(item);
}
}

void create_mesh_tool_popups(QWidget *window)
{
	vassert(window, "window");
	QComboBox *placeholder = window->findChild<QComboBox *>(QString::number(SCENERY_PLACEHOLDER_ITEM));
	vassert(placeholder, "hwndPopup");
	set_mesh_tool_popup_selector(select_popup_item);
	for (int16_t tool = 0; tool < NUMBER_OF_MESH_TOOLS; ++tool)
	{
		if (get_mesh_tool_palette_number(tool) == NONE || get_mesh_tool_popup(tool)) continue;
		QComboBox *popup = new QComboBox(window);
		vassert(popup, "mesh_tool_table[index].popup");
		popup->setFont(placeholder->font());
		popup->setMinimumWidth(placeholder->minimumWidth());
		popup->setMaxVisibleItems(
			std::max(1, (placeholder->height() + POPUP_EXTRA_HEIGHT) / std::max(1, popup->sizeHint().height())));
		popup->hide();
		if (QLayout *layout = window->layout()) layout->addWidget(popup);
		set_mesh_tool_popup(tool, popup);
		QObject::connect(popup, &QObject::destroyed, [tool] { set_mesh_tool_popup(tool, nullptr); });
		// A choice the user made, as the window system's selection change
		// notes it; filling or selecting from code says nothing.
		QObject::connect(popup, &QComboBox::activated, popup,
			[popup](int index)
			{
				int16_t owner = find_mesh_tool_by_popup(popup);
				if (owner != NONE && index >= 0) set_mesh_tool_palette_selection(owner, int16_t(index + 1));
			});
	}
}
