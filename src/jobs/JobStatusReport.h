#pragma once
// A job's positions as the command line writes them (and the as-built
// package's CSV): a CSV of fixed columns for scripts and spreadsheets, and
// lines for a person with the counts per closure.
#include "JobLedger.h"

#include <QByteArray>
#include <QString>

// UTF-8's byte-order mark (as every CSV for people), then
// "closure,tray,slot,cable_a,fibre_a,cable_b,fibre_b,type,status,attempts,
// record,datetime,loss,limit,technician,splicer,why", then a row per
// position in the order given: record the newest attempt's file name
// without ".txt", datetime its own date-time in ISO 8601, loss its
// EstimationLoss as written, limit the loss limit it was judged by,
// technician and splicer who made it, why PositionStatusWhy; empty where
// there is none. RFC 4180, CR LF.
QByteArray JobStatusCsv(const QList<TPositionState> &states);

// A line per position ("C12 T3 S5  K1:5 > K2:5  fail  2 attempts  R7
// 2014-03-07 10:22:31  0.15 dB  EstimationLoss 0.15 > LossThreshold 0.1").
QString JobStatusLines(const QList<TPositionState> &states);
// "C12: 288 positions: 200 pass, 3 fail, 85 planned", a line per closure
// and one for the whole job.
QString JobCountLines(const QList<TClosureCounts> &counts, const TStatusCounts &total);

// The CSV's columns, and a position's fields in them: the status view
// shows the same.
const QStringList &JobStatusColumns();
QStringList JobStatusFields(const TPositionState &state);

// Why a position has its status, in plain words: for a fail what its newest
// attempt exceeds ("loss 0.12 dB above the job's limit 0.10 dB", "left
// cleave angle 1.6° above the record's limit 1.5°"), for an unknown what kept
// it from being judged ("record not in the archive", "the record gives no
// loss"), for an extra "placed where the plan has no splice"; empty for
// the others (pass, planned, and express, spare or dead with nothing placed).
QString PositionStatusWhy(const TPositionState &state);
// A judgement in those words: what a failing splice exceeds, or what kept
// one from being judged; empty for a pass.
QString JudgementInWords(const TSpliceJudgement &judgement);

// The parts of a position's row.
QString AttemptRecordName(const TAttempt &attempt); // file name without ".txt"
QString AttemptDateTime(const TAttempt &attempt);   // ISO 8601 where it reads as a date-time
QString AttemptLossLimit(const TAttempt &attempt);  // as written in the record, or the job's
