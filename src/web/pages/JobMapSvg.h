#pragma once
// A job's closures on a map the page draws itself, as inline SVG: no
// script, no tile server. Each closure with coordinates a dot coloured by
// how it stands (failing, all done, still to do) and named, linking to its
// page; each cable a line through its closures in route order.
#include "JobMap.h"

#include <QString>

#include <functional>

// The <svg> (empty when no closure has coordinates); `closureUrl` gives a
// closure's link.
QString JobMapSvg(const TJobMap &map, const std::function<QString(const QString &closure)> &closureUrl);
