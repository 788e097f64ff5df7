#pragma once
// "Job dashboard(&D)": a job's figures drawn as DashboardPainter draws them,
// in a scroll area (arrow and page keys scroll). Not modal; it only shows
// what it is given (TAsBuiltWindows reads).
#include "AsBuiltReads.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;

// The drawing itself, as tall as the figures need.
class TDashboardView : public QWidget
{
    Q_OBJECT
public:
    explicit TDashboardView(QWidget *parent = nullptr);
    void SetFigures(const TDashboardFigures &figures);
    const TDashboardFigures &Figures() const { return m_figures; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitHeight();
    TDashboardFigures m_figures;
};

class TFrmJobDashboard : public QWidget
{
    Q_OBJECT
public:
    explicit TFrmJobDashboard(QWidget *parent = nullptr);

    void Show(const TDashboardFigures &figures);
    QString Job() const { return View->Figures().job; }

    QScrollArea *ScrlDashboard = nullptr;
    TDashboardView *View = nullptr;
    QPushButton *BtnRefresh = nullptr;

signals:
    void RefreshRequested();
};
