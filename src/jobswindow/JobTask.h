#pragma once
// Work on the archive for the window, on a thread of its own: the window
// keeps painting, a note says what it waits for once that takes more than
// a moment, and what the work threw is thrown here, for Guarded to show.
#include <QString>

#include <functional>

class QWidget;

void RunOffWindowThread(QWidget *parent, const QString &what, const std::function<void()> &work);
