#pragma once
// The colours the package paints a fibre with: its cable's scheme gives
// the names (FibreColours), and these give what a swatch or a cell's fill
// shows for them.
#include "JobTypes.h"

#include <QColor>
#include <QString>

// The job's cable of that name, or one with the defaults (a cable named
// only by a placement).
TJobCable CableOf(const TJobDefinition &job, const QString &name);

// A colour name as FibreColours gives it ("slate", "rose", "aqua"), as a
// fill; light grey for a name it does not know.
QColor PackageColour(const QString &name);
