// The Mesh menu's small dialogs, laid out once in code with their controls
// named by id: "Enter Shift Amount" (157, CGetShiftAmountDlg) and "Enter the
// mesh edge raise amount:" (179, CEditMeshEdgeRaiseAmountDlg).
#pragma once

class QDialog;
class QWidget;

QDialog *CGetShiftAmountDlg(QWidget *parent);
QDialog *CEditMeshEdgeRaiseAmountDlg(QWidget *parent);
// Registers both templates with the dialog layer.
void register_mesh_dialogs(void);
