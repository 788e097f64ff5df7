#pragma once
// Cables and closures as the office describes them, in a CSV file, a sheet
// of a workbook ("cables", "closures" beside the plan) or one at a time on
// the command line. What a change does not give stays as the archive has
// it, so a table of only locations leaves the coordinates alone.
//
// cables: cable (required), fibres, fibres_per_tube (6, 8, 12, 24), colours
// (TIA-598, IEC 60304, or a CSV file of the maker's colours: a path beside
// the table), type, maker, a_end (where its A end lies: the exchange, a
// closure; it decides which way a trace taken there looks).
// closures: closure (required), location, latitude and longitude (WGS 84
// degrees, both or neither), make, model, distance_m.
// Headers in any order and case, blanks, "_" and "-" ignored; a column of
// another name is named in a warning and ignored. Every bad row is named
// with its line; a table with any is not taken at all.
#include "JobTypes.h"
#include "TableFile.h"

#include <optional>

struct TCableChange
{
    int line = 0; // where a table gives it; 0 on the command line
    QString name;
    std::optional<int> fibres;
    std::optional<int> fibresPerTube;
    std::optional<ColourScheme> scheme;
    QList<TNamedColour> colours; // with scheme Custom
    std::optional<QString> type;
    std::optional<QString> maker;
    std::optional<QString> aEnd; // its A end's location; empty forgets it
};

struct TClosureChange
{
    int line = 0;
    QString name;
    std::optional<QString> location;
    std::optional<QString> make;
    std::optional<QString> model;
    bool coordinatesGiven = false; // latitude and longitude set (or cleared, none)
    std::optional<double> latitude;
    std::optional<double> longitude;
    bool distanceGiven = false; // distanceM set (or cleared, none)
    std::optional<double> distanceM;
};

template <typename T>
struct TDescriptionTable
{
    QList<T> items;        // in the table's order
    QStringList problems;  // "line 4: fibres_per_tube "10" is none of 6, 8, 12, 24"
    QStringList warnings;  // "line 1: the column "Remarks" is not one of ...: ignored"
};

// Reads a cables table; a colours cell naming a file is read from `folder`
// (the table's own) when it is not absolute.
TDescriptionTable<TCableChange> ParseCableTable(const QList<TTableRow> &table, const QString &folder);
TDescriptionTable<TClosureChange> ParseClosureTable(const QList<TTableRow> &table);
// The same of a .csv or .xlsx file (its first sheet); throws EAppError
// naming the file when it cannot be read.
TDescriptionTable<TCableChange> ReadCableFile(const QString &path);
TDescriptionTable<TClosureChange> ReadClosureFile(const QString &path);

// A colours option or cell: tia-598, iec-60304, or a colour table's file
// (relative to `folder`). Throws EAppError naming the value or the file.
std::pair<ColourScheme, QList<TNamedColour>> ColoursOf(const QString &text, const QString &folder);
// A maker's colour table: a CSV file (or sheet) with the columns name (or
// colour) and rgb ("#1F5FD0" or "1F5FD0"), a row per colour in fibre order.
// Throws EAppError naming the file, and the line at fault.
QList<TNamedColour> ReadColourTable(const QString &path);
QList<TNamedColour> ParseColourTable(const QList<TTableRow> &table, const QString &shown);
