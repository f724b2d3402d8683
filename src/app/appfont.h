#pragma once

#include <QFont>

// Tahoma as the window was designed, falling back to a sans-serif font with
// Cyrillic letters where Tahoma is not installed.
QFont tahomaFont(int pointSize, bool bold = false);
