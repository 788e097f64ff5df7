#pragma once
// The columns of the records table and of every export: the file name and
// date-time as the record list shows them, the judgement (third, so a reader
// sees the verdict without scrolling past the parameters), the 24 parameters
// in the key table's order (hidden ones included), and a note for rows that
// could not be read whole.
#include "CdtInfo.h"

#include <QString>

namespace ReportColumn {
constexpr int File = 0;
constexpr int DateTime = 1;
constexpr int Result = 2;
constexpr int FirstParam = 3; // CdtParams[i] is column FirstParam + i
constexpr int Note = FirstParam + kCdtParamCount;
constexpr int Count = Note + 1;

// Column of a parameter, by its index in CdtParams.
constexpr int OfParam(int index) { return FirstParam + index; }
constexpr bool IsParam(int column) { return column >= FirstParam && column < Note; }
} // namespace ReportColumn

// The column of a parameter, by the record field it fills.
int ColumnOf(QByteArray TCdtInfo::*member);

// "File", "Datetime", the parameter's field name ("EstimationLoss"),
// "Result" or "Note".
QString ColumnTitle(int column);
