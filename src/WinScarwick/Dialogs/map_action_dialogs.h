// The Map Actions window's modal dialogs, laid out once in code with their
// controls named by id: "Edit Map Action" (145), "Edit Parameter" (160),
// "Edit Map Action Parameter" (181) and the two "Edit Map Action Element"
// dialogs (182 a choice, 183 a text). What they show and store is decided
// in scarwick/map_action_editing/map_actions_dialogs.
#pragma once

class QDialog;
class QWidget;

QDialog *CEditMapActionDlg(QWidget *parent);
QDialog *CEditParameterDlg(QWidget *parent);
QDialog *CEditMapActionParameterDlg(QWidget *parent);
QDialog *CEditMapActionElementChoiceDlg(QWidget *parent);
QDialog *CEditMapActionElementTextDlg(QWidget *parent);
// Registers the five templates with the dialog layer.
void register_map_action_dialogs(void);
