#pragma once
// The cables or the closures of a job as "Cables and closures(&C)..." edits
// them: what the archive has, what was typed over it, and what is wrong
// with that, cell by cell. Only the cells changed go into the changes handed
// to TJobDescriptionStore (the same the commands use), so a save never
// writes back over a cell left alone what another PC stored meanwhile.
// Texts in, texts out: the table edits them in place, the small forms set
// them the same way, and each cell is checked as it is set.
#include "JobDescriptions.h"

#include <QAbstractTableModel>

class TDescriptionsModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The cable's or closure's name (column 0, not edited).
    QString Name(int row) const { return m_rows.at(row).name; }
    // -1 when there is no such row.
    int RowOf(const QString &name) const;
    QString Text(int row, int column) const { return m_rows.at(row).edited.at(column); }
    // Sets a cell as typed (trimmed); returns what is wrong with it, empty
    // when nothing is.
    QString SetText(int row, int column, const QString &text);
    bool HasChanges() const;
    // What is wrong, cell by cell: "cable K1: fibres a tube "10" is none of
    // 6, 8, 12, 24".
    QStringList Problems() const;
    // Back to what the archive has.
    void Revert();

signals:
    // A cell was set: the dialog shows the problems and what may be saved.
    void Edited();

protected:
    struct TRow
    {
        QString name;
        QStringList stored; // as the archive has it, shown
        QStringList edited; // as typed; `stored` where not changed
        QStringList problems;
    };
    TDescriptionsModel(const QStringList &headers, const char *what, QObject *parent);
    void setRows(const QList<TRow> &rows);
    bool changed(int row, int column) const;
    // What is wrong with a changed cell's text (the row's other cells as
    // edited); empty when nothing is.
    virtual QString fault(int row, int column, const QString &text) = 0;
    // Run when a cell is set, before its fault is looked for.
    virtual void taken(int /*row*/, int /*column*/, const QString & /*text*/) {}
    // Throws EAppError listing the problems: nothing is saved with any.
    void refuseProblems() const;

    QList<TRow> m_rows;

private:
    QStringList m_headers;
    QString m_what; // "cable"
};

class TCablesModel : public TDescriptionsModel
{
    Q_OBJECT
public:
    enum Column { NameColumn, Fibres, PerTube, Colours, Type, Maker, AEnd, ColumnCount };
    explicit TCablesModel(QObject *parent = nullptr);

    void SetCables(const QList<TJobCable> &cables);
    const QList<TJobCable> &Cables() const { return m_cables; }
    // The changed cables, only what changed; throws EAppError naming every
    // cell at fault.
    QList<TCableChange> Changes() const;
    // How the archive's colours show: "TIA-598", "IEC 60304", "custom (12
    // colours)".
    static QString ColoursText(const TJobCable &cable);
    // The tooltips also say what the archive's values mean: a fibre count
    // the office never gave, a maker's colour names.
    QVariant data(const QModelIndex &index, int role) const override;

protected:
    QString fault(int row, int column, const QString &text) override;
    void taken(int row, int column, const QString &text) override;

private:
    QList<TJobCable> m_cables;
    // A changed colours cell read: its scheme and a maker's table.
    QHash<int, std::pair<ColourScheme, QList<TNamedColour>>> m_colours;
    QHash<int, QString> m_coloursFault;
};

class TClosuresModel : public TDescriptionsModel
{
    Q_OBJECT
public:
    enum Column { NameColumn, Location, Latitude, Longitude, Make, Model, Distance, ColumnCount };
    explicit TClosuresModel(QObject *parent = nullptr);

    void SetClosures(const QList<TJobClosure> &closures);
    const QList<TJobClosure> &Closures() const { return m_closures; }
    QList<TClosureChange> Changes() const;

protected:
    QString fault(int row, int column, const QString &text) override;

private:
    QList<TJobClosure> m_closures;
};
