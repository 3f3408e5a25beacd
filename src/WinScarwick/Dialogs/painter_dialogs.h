// The "Height Painter Preferences" dialog (151, CEditHeightPainterPrefsDlg),
// laid out once in code with its controls named by id. What it shows and
// what OK keeps is decided in scarwick/mesh_tools/height_painter, without the toolkit.
#pragma once

class QDialog;
class QWidget;

QDialog *CEditHeightPainterPrefsDlg(QWidget *parent);
// Registers the template with the dialog layer.
void register_painter_dialogs(void);
