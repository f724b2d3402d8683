#pragma once

class QWidget;

// The main window's size and place (and whether it was maximised) are kept
// between starts in the file "orvekm-window.ini" of the program folder,
// section [Window], apart from orvekm.ini, which holds what the operator
// configures and is not rewritten at every exit. Without that file the window
// opens at its designed size.
namespace WindowPlace {

// Puts the window where it was when the program last ended, kept on a screen
// that is there now.
void restore(QWidget* window);

// Writes where the window is now.
void save(const QWidget* window);

} // namespace WindowPlace
