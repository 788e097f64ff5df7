#pragma once
// A job on a map, for a GIS (GeoJSON, RFC 7946) or Google Earth (KML):
// each closure with coordinates a point, each cable a line through the
// closures where its fibres are planned or placed. Coordinates are WGS 84
// degrees, written longitude first as both formats want; a closure without
// coordinates cannot be drawn and is left out, named in `unplaced` so the
// one who exports can say so.
#include "JobLedger.h"
#include "PackageContent.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

struct TMapClosure
{
    QString name;
    QString location;
    double latitude = 0;
    double longitude = 0;
    TStatusCounts counts; // of its positions
    QString pdf;          // its PDF's name in the package; empty where not known
};

struct TMapCable
{
    QString name;
    QString type;
    int fibres = 0;
    // The closures it runs through, in route order: by their distance from
    // the A end where that is known, then the rest by name.
    QList<qsizetype> route; // indexes into TJobMap::closures
};

struct TJobMap
{
    QString job;
    QList<TMapClosure> closures; // those with coordinates, by name
    QList<TMapCable> cables;     // those through two closures with coordinates or more, by name
    QStringList unplaced;        // closures without coordinates, by name
};

// The map of a job as read for its package. `pdfNames` gives each closure's
// PDF in the package by closure name.
TJobMap BuildJobMap(const TAsBuiltJob &job, const QHash<QString, QString> &pdfNames = {});

// A GeoJSON FeatureCollection: closures as Point features (name, location,
// pdf, positions and a count per status), cables as LineString features
// (name, type, fibres, closures). UTF-8.
QByteArray JobMapGeoJson(const TJobMap &map);
// A KML document: a folder of closures (Placemark with a Point), a folder
// of cables (Placemark with a LineString), the same properties as
// ExtendedData and a description. UTF-8.
QByteArray JobMapKml(const TJobMap &map);

// "2 closures without coordinates are not on the map: C4, C7" (the first
// ten named, "and 90 more"); empty when every closure is on it.
QString JobMapUnplacedText(const TJobMap &map);
