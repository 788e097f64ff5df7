#pragma once
// job budget NAME [--link DB | --per-km DB --per-splice DB --connectors N|NxDB | --none]: what a traced
// fibre may lose end to end, the link report's yardstick.
#include <QStringList>

int RunJobBudget(const QStringList &arguments);
