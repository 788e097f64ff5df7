#pragma once
// "Distances and limit(&D)..." in the OTDR traces window: the job's OTDR
// limit, each closure's distance from its cable's A end (where the plan did
// not give it), and how near a closure's distance a trace's event must lie
// to be its splice (a setting of this PC, section [Otdr] of the settings
// file, as the command line reads it).
#include "ClosureLosses.h"
#include "JobTraces.h"
#include "JobTypes.h"

#include <QDialog>
#include <QHash>
#include <QString>

#include <optional>

class QDoubleSpinBox;
class QLineEdit;
class QTableWidget;

// What the dialog gives back.
struct TOtdrMeasuring
{
    std::optional<double> limitDb;                   // none: no OTDR limit
    QHash<QString, std::optional<double>> distanceM; // only the closures changed; none forgets
    TMatchSettings tolerance;
    TLinkBudget budget; // what a traced fibre may lose end to end
};

class TFrmOtdrMeasuring : public QDialog
{
    Q_OBJECT
public:
    TFrmOtdrMeasuring(const TJobDefinition &job, const TJobOtdr &otdr, const TMatchSettings &tolerance,
                      QWidget *parent = nullptr);

    // Throws EAppError naming a value that is no number the job can take
    // (OK says so and keeps the dialog open).
    TOtdrMeasuring Measuring() const;

    QLineEdit *EdtLimit = nullptr;
    // The link budget: one figure a link, or its parts (empty: 0).
    QLineEdit *EdtBudgetLink = nullptr;
    QLineEdit *EdtBudgetPerKm = nullptr;
    QLineEdit *EdtBudgetPerSplice = nullptr;
    QLineEdit *EdtBudgetConnectors = nullptr; // "2x0.5" or "1.2"
    QDoubleSpinBox *SpnBxPercent = nullptr;
    QDoubleSpinBox *SpnBxMinM = nullptr;
    QTableWidget *TblDistances = nullptr; // closure, location, distance (m)

    enum Column { ClosureColumn, LocationColumn, DistanceColumn };

private:
    QHash<QString, double> m_distanceM; // as the job holds them
};
