/*
 * Builds record files from typical values and writes them to disk byte for byte.
 * WriteGeneratedRecords calls WriteRecordFile for each record, which takes its content from
 * RecordFileText and passes it to WriteRawFile, where a failed write becomes a std::runtime_error.
 * Names and contents stay QByteArray throughout, so bytes that are not UTF-8 arrive unchanged.
 */
#include "ReportSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace {

const RecordValues kTypical = {
    {"FiberType", "SM"},           {"EstimationLoss", "0.02"},     {"LeftFiberCleaveAngle", "0.3"},
    {"RightFiberCleaveAngle", "0.4"}, {"CoreOffset", "0.1"},       {"CladOffset", "0.2"},
    {"CleaveAngleThreshold", "1.5"}, {"LossThreshold", "0.10"},    {"Arc1Strength", "20"},
    {"Arc1Time", "300"},           {"Arc2Strength", "120"},        {"Arc2Time", "2000"},
    {"StretchFus", "ON"},          {"StretchArcStrength", "30"},   {"StretchArcTime", "500"},
    {"StretchNum", "1"},           {"StretchWaitTime", "300"},     {"PushNum", "10"},
    {"ArcCompensationMode", "AUTO"}, {"ArcCompensationValue", "0"}, {"FiberIntervalSet", "15"},
    {"FiberPreFusStrength", "20"}, {"FiberPreFusTime", "180"},     {"StretchTest", "ON"},
};

} // namespace

QByteArray RecordFileText(const QByteArray &name, const QByteArray &dateTime, const RecordValues &changes)
{
    RecordValues values = kTypical;
    for (const auto &change : changes) {
        // A known key keeps its place and takes the new value; an unknown one goes to the end. If
        // a key is changed twice, the later change wins.
        auto it = std::find_if(values.begin(), values.end(),
                               [&](const auto &entry) { return entry.first == change.first; });
        if (it != values.end())
            it->second = change.second;
        else
            values.append(change);
    }
    QByteArray text = "Name=" + name + "\r\nDateTime=" + dateTime + "\r\nEND\r\n";
    // Null drops the line, while an empty value still writes "key=".
    for (const auto &[key, value] : values)
        if (!value.isNull())
            text += key + '=' + value + "\r\n";
    text += "END\r\n";
    return text;
}

void WriteRawFile(const QString &dir, const QByteArray &fileName, const QByteArray &bytes)
{
    QDir().mkpath(dir);
    QByteArray path = QFile::encodeName(dir);
    if (!path.endsWith('/'))
        path += '/';
    path += fileName;
    std::FILE *file = std::fopen(path.constData(), "wb");
    // fclose is checked too, because buffered bytes may reach the disk only then.
    if (!file || std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file) != size_t(bytes.size())
        || std::fclose(file) != 0)
        throw std::runtime_error("cannot write " + path.toStdString());
}

QByteArray WriteRecordFile(const QString &dir, const QByteArray &name, const QByteArray &dateTime,
                           const RecordValues &changes)
{
    QByteArray fileName = name + '_' + dateTime + ".txt";
    // This covers the record name too, though the Name= line keeps it as given: "A/1" at
    // "2014/03/07 08:05:00" becomes "A-1_2014-03-07 08-05-00.txt".
    fileName.replace('/', '-').replace(':', '-');
    WriteRawFile(dir, fileName, RecordFileText(name, dateTime, changes));
    return fileName;
}

void WriteGeneratedRecords(const QString &dir, int count)
{
    static const char *const fiberTypes[] = {"SM", "SM", "SM", "MM", "DS", "NZ"};
    quint32 state = 12345;
    // The state wraps modulo 2^32; the shift drops the low bits, which repeat after short cycles
    // in such a generator. Adding or reordering calls changes the records that follow.
    const auto next = [&state](int below) {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 8) % static_cast<quint32>(below));
    };
    QDateTime when(QDate(2014, 3, 7), QTime(8, 0), Qt::UTC);
    for (int i = 0; i < count; ++i) {
        when = when.addSecs(180 + next(540));
        const QByteArray name = "R" + QByteArray::number(i + 1).rightJustified(5, '0');
        const QByteArray dateTime = when.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")).toLatin1();
        // Losses reach 0.12 against the typical LossThreshold of 0.10, and left angles 1.6 against
        // 1.5. Braced lists evaluate left to right, which fixes the order of the draws.
        WriteRecordFile(dir, name, dateTime,
                        {{"FiberType", fiberTypes[next(6)]},
                         {"EstimationLoss", QByteArray::number(next(13) / 100.0, 'f', 2)},
                         {"LeftFiberCleaveAngle", QByteArray::number(next(17) / 10.0, 'f', 1)},
                         {"RightFiberCleaveAngle", QByteArray::number(next(16) / 10.0, 'f', 1)},
                         {"Arc2Strength", QByteArray::number(100 + next(31))}});
    }
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    // The error_code overload reports failure without throwing, since an exception leaving a
    // destructor would end the program.
    std::filesystem::remove_all(QFile::encodeName(m_dir.path()).toStdString(), ignored);
}

QByteArray TempFolder::bytes() const
{
    return QFile::encodeName(m_dir.path()) + '/';
}

QString TempFolder::sub(const QString &name) const
{
    const QString path = m_dir.path() + QLatin1Char('/') + name;
    QDir().mkpath(path);
    return path;
}
