#pragma once
// fusionsplicer serve: the web view of the configured archive.
#include <QStringList>

int RunServe(const QStringList &arguments);
