#pragma once
// Rows as the job queries read them back: a job event of job_events (the
// columns, in the order JobEventOf takes them, the table's alias "e"), and
// the fields of a record that its judgement reads, from record_data.
#include "CdtInfo.h"
#include "JobEvent.h"

#include <QVariant>

#include <optional>

class QSqlQuery;

const QString &JobEventColumns();
constexpr int kJobEventColumnCount = 18;
TJobEvent JobEventOf(const QSqlQuery &query);

// "estimation_loss", "loss_threshold", ...: the columns of record_data
// (and job_placements) that hold them.
const QStringList &JudgedRecordColumnNames();
// "d.estimation_loss, d.loss_threshold, ..." for the alias given.
QString JudgedRecordColumns(const QString &alias);
constexpr int kJudgedColumnCount = 5;
// The record with those fields, from the query's columns from `first` on.
TCdtInfo JudgedRecordOf(const QSqlQuery &query, int first);

// A nullable number column.
std::optional<double> OptionalDouble(const QVariant &value);
