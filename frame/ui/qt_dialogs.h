// The Qt dialog service (real dialogs); dialogs() returns it unless another was installed.
#pragma once

#include <QString>

#include "frame/ui/dialogs.h"

DialogService& qtDialogService();

// Portuguese face of a button of a message and the ModalResult it returns.
QString buttonText(TMsgDlgBtn b);
int buttonResult(TMsgDlgBtn b);
// The window a dialog should sit on: the active modal dialog, the active window or the main window.
QWidget* dialogParent();
