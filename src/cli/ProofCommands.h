#pragma once
// The commands that prove a job's figures: "job verify" against the
// archive's ledger and records, "package verify" against a package's own
// files.
#include <QStringList>

int RunJobVerify(const QStringList &arguments);
