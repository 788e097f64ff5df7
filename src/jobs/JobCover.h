#pragma once
// What a job's cover sheet says of it beyond its plan and ledger: whom it
// is for (customer and the customer's reference, office changes kept in
// job_admin_events like the limits), the plan file it was imported from,
// every change of its acceptance limits, and the customer's acceptance of
// its closures. Read by TJobSource::Cover.
#include "ClosureAcceptance.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// A plan file as it was imported: its name (no folder: the folder is the
// importing PC's), its modification time and the SHA-256 of its bytes, so
// that a customer can tell the very file the job was built by.
struct TPlanSource
{
    QString name;
    std::optional<qint64> modifiedMs;
    QByteArray sha256Hex; // lower case; empty: no plan imported since it was kept

    bool IsEmpty() const { return name.isEmpty() && sha256Hex.isEmpty(); }
};

// Reads the file at `path` for its TPlanSource; throws EAppError naming it
// when it cannot be read.
TPlanSource PlanSourceOf(const QString &path);
// "plan.xlsx, modified 2026-05-01 10:05, SHA-256 ab12..."; "none kept".
QString PlanSourceText(const TPlanSource &source);

struct TJobCover
{
    QString customer;
    QString reference;
    TPlanSource plan;
    // "2026-05-01 10:05 by anna: loss 0.1 dB (was the records' own
    // limits)", oldest first; empty when the limits never changed.
    QStringList limitChanges;
    // The customer's verdicts on its closures (ClosureAcceptance.h): every
    // one, oldest first, and each judged closure's acceptance now.
    QList<TAcceptanceEvent> acceptanceEvents;
    QList<TClosureAcceptance> acceptance;
};
