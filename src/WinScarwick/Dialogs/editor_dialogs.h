// The editor's small modal dialogs: the tag picker (131), the new tag's name
// (148), a name (177), a value within bounds (178), a location (154), and
// the yes/no(/cancel) questions. Each control is named by its numeric id.
// `install_editor_dialogs` hands them to the editor's commands (scarwick/document/prompts).
#pragma once

#include <cstdint>

#include <QDialog>

#include "scarwick/document/prompts.h"

class QLineEdit;
class QListWidget;
class QPushButton;

enum
{
	GET_TAG_DIALOG_ID = 131,
	PUT_TAG_DIALOG_ID = 148,
	NAME_PROMPT_DIALOG_ID = 177,
	VALUE_PROMPT_DIALOG_ID = 178,
	LOCATION_PROMPT_DIALOG_ID = 154,

	TAG_LIST_ITEM = 1000,
	TAG_NAME_ITEM = 1004,
	NAME_ITEM = 1004,
	VALUE_ITEM = 1056,
	LOCATION_X_ITEM = 1055,
	LOCATION_Y_ITEM = 1056,
	LOCATION_Z_ITEM = 1020,
	DIALOG_OK_ITEM = 1,
	DIALOG_CANCEL_ITEM = 2,

	PUT_TAG_NAME_LENGTH = 31
};

// Installs the dialogs as the editor's prompts; removing them leaves every
// question cancelled.
void install_editor_dialogs(void);
void remove_editor_dialogs(void);

class CStandardGetTagDlg : public QDialog
{
  public:
	CStandardGetTagDlg(
		QWidget *parent, const char *prompt, tag group_tag, tag_filter_procedure filter, void *filter_data);
	// The chosen tag once accepted; NONE before.
	tag_index answer(void) const
	{
		return chosen;
	}
	void accept() override;

  private:
	tag group;
	tag_index chosen;
	QListWidget *list;
	QPushButton *open_button;
};

class CStandardPutTagDlg : public QDialog
{
  public:
	CStandardPutTagDlg(QWidget *parent, const char *prompt, tag group_tag, const char *proposed_name, int16_t version);
	tag_index answer(void) const
	{
		return created;
	}
	void accept() override;

  private:
	tag group;
	int16_t tag_version;
	tag_index created;
	QLineEdit *name_edit;
};

class CPromptNameDlg : public QDialog
{
  public:
	CPromptNameDlg(QWidget *parent, const char *name);
	// The accepted name, Windows-1252, into a PROMPT_NAME_BUFFER_SIZE buffer.
	void copy_name(char *name) const;
	void accept() override;

  private:
	QLineEdit *name_edit;
};

class CPromptValueDlg : public QDialog
{
  public:
	CPromptValueDlg(QWidget *parent, float value, float upper, float lower);
	float answer(void) const
	{
		return value;
	}
	void accept() override;

  private:
	float value, upper, lower;
	QLineEdit *value_edit;
};

class CPromptLocationDlg : public QDialog
{
  public:
	CPromptLocationDlg(QWidget *parent, const world_point3d *point);
	world_point3d answer(void) const
	{
		return point;
	}
	void accept() override;

  private:
	world_point3d point;
	QLineEdit *edits[3];
};
