// Process-wide preparation shared by the program and its tests.
#pragma once

class QApplication;
class QPalette;

// Must run before the application object exists.
void setDefaultSurfaceFormat();
// C numeric locale, names, icon, Fusion style and the dark palette.
void prepareApplication(QApplication& app);
QPalette darkPalette();
