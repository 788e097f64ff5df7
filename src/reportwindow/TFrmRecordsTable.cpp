/*
 * Builds the records window and keeps its filter row, table and foot in step. Changes in the
 * filter row end in ApplyFilter, which reads the widgets into one filter for the model; the
 * model's Refreshed signal then leads back to the summary line and the histogram. The source
 * switch and the buttons at the foot only emit signals, and the owner answers the switch by
 * calling SetSource. Job placements are read separately and come in through placementsRead.
 */
#include "TFrmRecordsTable.h"

#include "AppError.h"
#include "HistogramWidget.h"
#include "Named.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

TFrmRecordsTable::TFrmRecordsTable(TRecordSource *source, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_model(new TRecordsTableModel(source, this))
{
    setObjectName(QStringLiteral("FrmRecordsTable"));
    setWindowTitle(QStringLiteral("Records table"));
    auto *layout = new QVBoxLayout(this);
    // The three builders come first: the layout, the label buddies and the tab order below use
    // widget pointers that are null until then.
    buildFilterRow();
    buildTable();
    buildFoot();

    auto *splitter = Named(new QSplitter(Qt::Vertical, this), "SplitterRecords");
    splitter->addWidget(TblRecords);
    splitter->addWidget(Histogram);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    splitter->setChildrenCollapsible(false);

    auto *filterRow = new QHBoxLayout;
    auto *findLabel = Named(new QLabel(QStringLiteral("Find(&F):"), this), "LblFind");
    findLabel->setBuddy(EdtFind);
    auto *fiberLabel = Named(new QLabel(QStringLiteral("Fiber type(&Y):"), this), "LblFiberType");
    fiberLabel->setBuddy(CbBxFiberType);
    auto *toLabel = Named(new QLabel(QStringLiteral("to"), this), "LblDateTo");
    toLabel->setBuddy(DtEdtTo);
    auto *sourceLabel = Named(new QLabel(QStringLiteral("Source(&S):"), this), "LblSource");
    sourceLabel->setBuddy(CbBxSource);
    filterRow->addWidget(sourceLabel);
    filterRow->addWidget(CbBxSource);
    filterRow->addSpacing(8);
    filterRow->addWidget(findLabel);
    filterRow->addWidget(EdtFind, 2);
    filterRow->addSpacing(8);
    filterRow->addWidget(fiberLabel);
    filterRow->addWidget(CbBxFiberType);
    filterRow->addSpacing(8);
    filterRow->addWidget(ChkDates);
    filterRow->addWidget(DtEdtFrom);
    filterRow->addWidget(toLabel);
    filterRow->addWidget(DtEdtTo);
    filterRow->addSpacing(8);
    filterRow->addWidget(ChkOnlyFailing);
    filterRow->addWidget(ChkNotPlaced);
    filterRow->addStretch(1);

    auto *footRow = new QHBoxLayout;
    footRow->addWidget(LblSummary, 1);
    footRow->addWidget(BtnExportCsv);
    footRow->addWidget(BtnExportXlsx);
    footRow->addWidget(BtnReportPdf);
    footRow->addWidget(BtnPrint);

    layout->addLayout(filterRow);
    layout->addWidget(splitter, 1);
    layout->addLayout(footRow);

    setTabOrder(CbBxSource, EdtFind);
    setTabOrder(EdtFind, CbBxFiberType);
    setTabOrder(CbBxFiberType, ChkDates);
    setTabOrder(ChkDates, DtEdtFrom);
    setTabOrder(DtEdtFrom, DtEdtTo);
    setTabOrder(DtEdtTo, ChkOnlyFailing);
    setTabOrder(ChkOnlyFailing, ChkNotPlaced);
    setTabOrder(ChkNotPlaced, TblRecords);
    setTabOrder(TblRecords, BtnExportCsv);
    setTabOrder(BtnExportCsv, BtnExportXlsx);
    setTabOrder(BtnExportXlsx, BtnReportPdf);
    setTabOrder(BtnReportPdf, BtnPrint);

    // A reset makes the view lose its scroll position, so it is noted just before and put back by
    // refreshed(true).
    connect(m_model, &TRecordsTableModel::modelAboutToBeReset, this,
            [this] { m_keptScroll = TblRecords->verticalScrollBar()->value(); });
    connect(m_model, &TRecordsTableModel::Refreshed, this, Guarded([this](bool sourceChanged) { refreshed(sourceChanged); }));
    watchSource();
    auto *close = new QShortcut(QKeySequence::Cancel, this);
    connect(close, &QShortcut::activated, this, &QWidget::close);

    // Must exist before refreshed(true) below, because showSummary asks it for its failure text.
    m_placements = new TRecordPlacementsReader(this);
    connect(m_placements, &TRecordPlacementsReader::Changed, this, Guarded([this] { placementsRead(); }));

    resize(1100, 640);
    // The first fill: m_keptScroll is still 0, so the table starts at the top, and the filter row
    // gets its choices from the source.
    refreshed(true);
}

void TFrmRecordsTable::SetArchive(const TArchiveSettings &settings)
{
    m_archive = settings;
    // Read only starts the work; the result arrives later through Changed and placementsRead.
    if (settings.enabled)
        m_placements->Read(settings);
    else
        m_placements->Clear();
}

void TFrmRecordsTable::SetJob(const QString &job)
{
    // Set before the check box is touched, since FilterFromWidgets reads m_job as soon as toggled
    // fires.
    m_job = job;
    ChkNotPlaced->setEnabled(!job.isEmpty());
    ChkNotPlaced->setToolTip(job.isEmpty() ? QStringLiteral("Open a job to see which records of its days no position holds.")
                                           : QStringLiteral("Only the records of the days job %1 placed records on "
                                                            "that no position of any job holds.")
                                                 .arg(job));
    // Clearing the box emits toggled only if it was checked, so an unchecked box costs no new
    // filtering. When one job replaces another, the box keeps its state and emits nothing, hence
    // the explicit ApplyFilter.
    if (job.isEmpty())
        ChkNotPlaced->setChecked(false); // applies the filter
    else if (ChkNotPlaced->isChecked())
        ApplyFilter();
}

void TFrmRecordsTable::placementsRead()
{
    m_model->SetPlacements(m_placements->Latest());
    // The filter in use carries the placements that were the latest when it was built, so it has
    // to be built anew to see these.
    if (ChkNotPlaced->isChecked())
        ApplyFilter();
    // Needed with the box off as well: the summary line also tells of placements that could not be
    // read.
    showSummary();
}

void TFrmRecordsTable::watchSource()
{
    // These connections hang on the source object, not on the model, so they must be made again
    // for each new source. Fiber types and dates are offered again on Answered, as an answer can
    // change what the source's summary holds.
    connect(m_model->Source(), &TRecordSource::BusyChanged, this, Guarded([this] { showSummary(); }));
    connect(m_model->Source(), &TRecordSource::Answered, this, Guarded([this] {
                offerChoices();
                showSummary();
            }));
}

void TFrmRecordsTable::SetSource(TRecordSource *source, TableSource which)
{
    {
        const QSignalBlocker quiet(CbBxSource);
        CbBxSource->setCurrentIndex(static_cast<int>(which));
    }
    m_shown = which;
    TRecordSource *old = m_model->Source();
    // The switch and m_shown are already up to date here; the same source needs no second set of
    // connections, which would run each slot twice.
    if (source == old)
        return;
    // Drops only what watchSource connected to this window. The old source must still be alive
    // here; TReportMenu deletes it only after this call has returned.
    disconnect(old, nullptr, this, nullptr);
    m_model->SetSource(source);
    watchSource();
    // Comes after the model's change, because a scroll position kept from the old source's rows
    // means nothing among the new ones.
    TblRecords->scrollToTop();
}

TableSource TFrmRecordsTable::ShownSource() const
{
    return m_shown;
}

void TFrmRecordsTable::buildFilterRow()
{
    CbBxSource = Named(new QComboBox(this), "CbBxSource");
    // The order must match TableSource, as indexes are cast to it and back: 0 is Folder, 1 is
    // Archive.
    CbBxSource->addItems({QStringLiteral("Folder"), QStringLiteral("Archive")});
    CbBxSource->setToolTip(QStringLiteral("Folder: the record files of the folder the main window lists.\n"
                                          "Archive: every record in the records archive."));
    // The activated signal comes from the user's choice only, so setting the index in SetSource
    // does not request a source again.
    connect(CbBxSource, &QComboBox::activated, this, [this](int index) {
        const auto wanted = static_cast<TableSource>(index);
        // Stays on the source in use until the new one is set (it may fail).
        const QSignalBlocker quiet(CbBxSource);
        CbBxSource->setCurrentIndex(static_cast<int>(m_shown));
        emit SourceRequested(wanted);
    });

    EdtFind = Named(new QLineEdit(this), "EdtFind");
    EdtFind->setPlaceholderText(QStringLiteral("name or fiber type"));
    EdtFind->setClearButtonEnabled(true);
    // Typing re-filters after a pause, not at every key of a long folder.
    m_typing.setSingleShot(true);
    m_typing.setInterval(200);
    // Each key restarts the 200 ms: keys at 0, 150 and 300 ms filter once, at 500 ms.
    connect(EdtFind, &QLineEdit::textChanged, this, [this] { m_typing.start(); });
    connect(&m_typing, &QTimer::timeout, this, Guarded([this] { ApplyFilter(); }));
    // Return does not wait for the pause; ApplyFilter stops the timer, so the same text is not
    // applied twice.
    connect(EdtFind, &QLineEdit::returnPressed, this, Guarded([this] { ApplyFilter(); }));

    CbBxFiberType = Named(new QComboBox(this), "CbBxFiberType");
    CbBxFiberType->addItem(QStringLiteral("All"));
    CbBxFiberType->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Connected after "All" is added: the first item moves the index from -1 to 0, which would
    // call ApplyFilter while the check boxes and date fields are still null.
    connect(CbBxFiberType, &QComboBox::currentIndexChanged, this, Guarded([this] { ApplyFilter(); }));

    ChkDates = Named(new QCheckBox(QStringLiteral("Dates(&D)"), this), "ChkDates");
    DtEdtFrom = Named(new QDateEdit(this), "DtEdtFrom");
    DtEdtTo = Named(new QDateEdit(this), "DtEdtTo");
    for (QDateEdit *edit : {DtEdtFrom, DtEdtTo}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
        edit->setEnabled(false);
        // With the box off the dates are not part of the filter, so a change to them needs no new
        // filtering.
        connect(edit, &QDateEdit::dateChanged, this, Guarded([this] {
                    if (ChkDates->isChecked())
                        ApplyFilter();
                }));
    }
    connect(ChkDates, &QCheckBox::toggled, this, Guarded([this](bool on) {
                DtEdtFrom->setEnabled(on);
                DtEdtTo->setEnabled(on);
                ApplyFilter();
            }));

    ChkOnlyFailing = Named(new QCheckBox(QStringLiteral("Only failing(&O)"), this), "ChkOnlyFailing");
    connect(ChkOnlyFailing, &QCheckBox::toggled, this, Guarded([this] { ApplyFilter(); }));

    ChkNotPlaced = Named(new QCheckBox(QStringLiteral("Not placed(&N)"), this), "ChkNotPlaced");
    ChkNotPlaced->setEnabled(false);
    ChkNotPlaced->setToolTip(QStringLiteral("Open a job to see which records of its days no position holds."));
    connect(ChkNotPlaced, &QCheckBox::toggled, this, Guarded([this] { ApplyFilter(); }));
}

void TFrmRecordsTable::buildTable()
{
    TblRecords = Named(new QTableView(this), "TblRecords");
    TblRecords->setModel(m_model);
    TblRecords->setSelectionBehavior(QAbstractItemView::SelectRows);
    TblRecords->setWordWrap(false);
    // Tab leaves the table for the export buttons, as the tab order set in the constructor wants,
    // instead of walking through the cells.
    TblRecords->setTabKeyNavigation(false);
    QHeaderView *rows = TblRecords->verticalHeader();
    // Fixed heights spare the view from measuring rows.
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(TblRecords->fontMetrics().height() + 6);
    QHeaderView *columns = TblRecords->horizontalHeader();
    columns->setSectionsMovable(false);
    columns->setSortIndicatorClearable(true); // a third click goes back to the list's order
    // Must precede setSortingEnabled, which sorts at once by the current indicator; with section
    // -1 the rows start in the list's own order.
    columns->setSortIndicator(-1, Qt::AscendingOrder);
    TblRecords->setSortingEnabled(true);
    // Widths from the titles: measuring 100,000 rows would cost more than
    // it tells.
    const QFontMetrics metrics = columns->fontMetrics();
    for (int column = 0; column < ReportColumn::Count; ++column) {
        int width = metrics.horizontalAdvance(ColumnTitle(column)) + 28;
        if (column == ReportColumn::File)
            width = std::max(width, metrics.horizontalAdvance(QLatin1Char('M')) * 9);
        // A sample of the full length stands in for the real values, so the column fits without
        // looking at a row.
        if (column == ReportColumn::DateTime)
            width = std::max(width, metrics.horizontalAdvance(QStringLiteral("2014/03/07 10:22:31")) + 16);
        TblRecords->setColumnWidth(column, width);
    }
    // The model's own Job and Position columns get their widths apart from the loop over the
    // report's columns.
    TblRecords->setColumnWidth(TRecordsTableModel::JobColumn, metrics.horizontalAdvance(QLatin1Char('M')) * 8);
    TblRecords->setColumnWidth(TRecordsTableModel::PositionColumn,
                               metrics.horizontalAdvance(QStringLiteral("C12 T12 S12")) + 16);

    Histogram = Named(new THistogramWidget(this), "Histogram");
}

void TFrmRecordsTable::buildFoot()
{
    LblSummary = Named(new QLabel(this), "LblSummary");
    // Lets the user copy the line, including the reason when placements could not be read.
    LblSummary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LblSummary->setWordWrap(true);
    BtnExportCsv = Named(new QPushButton(QStringLiteral("Export CSV(&C)..."), this), "BtnExportCsv");
    BtnExportXlsx = Named(new QPushButton(QStringLiteral("Export Excel(&E)..."), this), "BtnExportXlsx");
    BtnReportPdf = Named(new QPushButton(QStringLiteral("PDF report(&P)..."), this), "BtnReportPdf");
    connect(BtnExportCsv, &QPushButton::clicked, this, [this] { emit ExportRequested(QStringLiteral("csv")); });
    connect(BtnExportXlsx, &QPushButton::clicked, this, [this] { emit ExportRequested(QStringLiteral("xlsx")); });
    BtnPrint = Named(new QPushButton(QStringLiteral("Print(&I)..."), this), "BtnPrint");
    connect(BtnReportPdf, &QPushButton::clicked, this, [this] { emit ExportRequested(QStringLiteral("pdf")); });
    connect(BtnPrint, &QPushButton::clicked, this, [this] { emit PrintRequested(); });
}

TReportFilter TFrmRecordsTable::FilterFromWidgets() const
{
    TReportFilter filter;
    filter.text = EdtFind->text().trimmed();
    // Index 0 is "All" and leaves fiberType empty, which asks for no particular type.
    if (CbBxFiberType->currentIndex() > 0)
        filter.fiberType = CbBxFiberType->currentText();
    if (ChkDates->isChecked()) {
        // Whole days, both ends included.
        filter.from = QDateTime(DtEdtFrom->date(), QTime(0, 0), Qt::UTC);
        filter.to = QDateTime(DtEdtTo->date(), QTime(23, 59, 59, 999), Qt::UTC);
    }
    filter.onlyFailing = ChkOnlyFailing->isChecked();
    if (ChkNotPlaced->isChecked() && !m_job.isEmpty()) {
        filter.notPlacedIn = m_job;
        filter.placements = m_placements->Latest();
    }
    return filter;
}

void TFrmRecordsTable::ApplyFilter()
{
    // A pending pause is cancelled, or the timer would apply the same filter a second time.
    m_typing.stop();
    m_model->SetFilter(FilterFromWidgets());
}

void TFrmRecordsTable::refreshed(bool sourceChanged)
{
    if (sourceChanged) {
        // New or removed records keep the place the user scrolled to.
        TblRecords->verticalScrollBar()->setValue(m_keptScroll);
        offerChoices();
    } else {
        TblRecords->scrollToTop();
    }
    showSummary();
}

void TFrmRecordsTable::offerChoices()
{
    // An empty filter sums up all rows of the source, so choosing one fiber type does not remove
    // the others from the list.
    const TReportSummary all = m_model->Source()->Summary({});
    const QString chosen = CbBxFiberType->currentIndex() > 0 ? CbBxFiberType->currentText() : QString();
    QStringList types;
    for (const auto &entry : all.fiberTypes)
        if (!entry.first.isEmpty())
            types << entry.first;
    types.sort(Qt::CaseInsensitive);
    if (!chosen.isEmpty() && !types.contains(chosen))
        types << chosen; // stays chosen while no record has it
    // Starts at 1 to leave out "All", which is not among the types compared.
    QStringList offered;
    for (int i = 1; i < CbBxFiberType->count(); ++i)
        offered << CbBxFiberType->itemText(i);
    // The list is rebuilt only when it differs. Signals are blocked because clearing and refilling
    // move the index, and each move would apply a filter. With "SM" chosen and the types now DS,
    // MM and SM, the index goes from 0 after the refill to 3.
    if (offered != types) {
        const QSignalBlocker quiet(CbBxFiberType);
        CbBxFiberType->clear();
        CbBxFiberType->addItem(QStringLiteral("All"));
        CbBxFiberType->addItems(types);
        CbBxFiberType->setCurrentIndex(chosen.isEmpty() ? 0 : CbBxFiberType->findText(chosen));
    }
    // Until the user picks dates, they span every record.
    if (!ChkDates->isChecked() && all.first) {
        const QSignalBlocker quietFrom(DtEdtFrom), quietTo(DtEdtTo);
        DtEdtFrom->setDate(all.first->date());
        DtEdtTo->setDate(all.last->date());
    }
}

void TFrmRecordsTable::showSummary()
{
    // Taken from the model, not from the widgets: while typing waits for its pause, the line and
    // the histogram still match the rows shown.
    const TReportFilter &filter = m_model->Filter();
    const TReportSummary summary = m_model->Source()->Summary(filter);
    const QString busy = m_model->Source()->Busy();
    // While the source has something to say about being busy, that text replaces the figures.
    QString text = busy.isEmpty() ? SummaryText(summary) : busy;
    if (!m_placements->Failure().isEmpty())
        text += QStringLiteral("\nThe jobs' placements could not be read: %1").arg(m_placements->Failure());
    LblSummary->setText(text);
    Histogram->SetHistogram(HistogramOf(*m_model->Source(), filter, summary));
}
