/*
 * Shows a job's figures in a scrollable window. Show hands them to the view, which keeps a copy,
 * works out how tall the drawing is at its present width and sets that as its minimum height,
 * which the scroll area then honours. The window reads nothing itself: its button only emits
 * RefreshRequested.
 */
#include "TFrmJobDashboard.h"

#include "DashboardPainter.h"
#include "Named.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

TDashboardView::TDashboardView(QWidget *parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
}

void TDashboardView::SetFigures(const TDashboardFigures &figures)
{
    m_figures = figures;
    fitHeight();
    update();
}

QSize TDashboardView::sizeHint() const
{
    return {720, 600};
}

// Must measure with the same width that paintEvent draws in, the view's less a margin on each
// side. With a margin of 16 and a drawing 500.7 high the minimum is 500 + 32 = 532; painting
// leaves out 24 of that, so 508 remain.
void TDashboardView::fitHeight()
{
    const int margin = fontMetrics().height();
    const double height = DashboardHeight(QFontMetricsF(font()), width() - 2 * margin, m_figures);
    setMinimumHeight(int(height) + 2 * margin);
}

// A new width can change the height needed. The height itself is no input to the measure, so this
// settles.
void TDashboardView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitHeight();
}

void TDashboardView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const int margin = fontMetrics().height();
    PaintDashboard(painter, QRectF(rect()).adjusted(margin, margin / 2.0, -margin, -margin), m_figures);
}

TFrmJobDashboard::TFrmJobDashboard(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("FrmJobDashboard"));
    resize(900, 760);
    auto *layout = new QVBoxLayout(this);
    ScrlDashboard = Named(new QScrollArea(this), "ScrlDashboard");
    // Lets the view follow the viewport's width, while its minimum height makes the area scroll.
    ScrlDashboard->setWidgetResizable(true);
    ScrlDashboard->setFocusPolicy(Qt::StrongFocus);
    View = Named(new TDashboardView(ScrlDashboard), "ViewDashboard");
    ScrlDashboard->setWidget(View);
    layout->addWidget(ScrlDashboard, 1);
    auto *bottom = new QHBoxLayout;
    BtnRefresh = Named(new QPushButton(QStringLiteral("&Refresh"), this), "BtnRefresh");
    bottom->addStretch(1);
    bottom->addWidget(BtnRefresh);
    layout->addLayout(bottom);
    connect(BtnRefresh, &QPushButton::clicked, this, &TFrmJobDashboard::RefreshRequested);
    auto *close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    ScrlDashboard->setFocus();
}

void TFrmJobDashboard::Show(const TDashboardFigures &figures)
{
    setWindowTitle(QStringLiteral("Job dashboard: %1").arg(figures.job));
    View->SetFigures(figures);
}
