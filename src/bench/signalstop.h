#pragma once

#include <functional>

class QObject;

// Turns SIGTERM and SIGINT into a call on the Qt side (a self-pipe read by a
// socket notifier), so the program closes as "Выход" does and nothing received
// is lost. Call once, after the QApplication exists; the notifier is a child of
// parent. A second signal while closing is ignored. SIGXFSZ is ignored, so a
// file-size limit fails a write instead of ending the program.
void installSignalStop(QObject* parent, std::function<void()> onStop);
