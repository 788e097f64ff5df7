#pragma once
// The received-lines log: an ordered list of lines, kept as the bytes they
// were appended with (no trimming, empty lines kept, NUL bytes kept).
#include <QByteArray>
#include <QList>

class TRecvLog
{
public:
    void Clear() { m_lines.clear(); }
    void Append(const QByteArray &line) { m_lines.append(line); }
    const QList<QByteArray> &Lines() const { return m_lines; }
    int Count() const { return static_cast<int>(m_lines.size()); }

    // Every line followed by CR LF, the last one included; nothing else.
    QByteArray Text() const;
    // Replaces the content with the lines of the text: a line ends at CR LF,
    // LF or CR, and a line end at the very end starts no further line.
    void SetText(const QByteArray &text);

    // Atomic save (see WriteFileAtomically); errors name the path.
    void SaveToFile(const QByteArray &path) const;
    // On error the log is left as it was.
    void LoadFromFile(const QByteArray &path);

private:
    QList<QByteArray> m_lines;
};
