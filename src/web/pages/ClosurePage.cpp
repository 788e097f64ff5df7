// A closure as the window's splice matrix shows it, its photos, and the
// customer's verdict on it with the form that records one.
#include "WebPages.h"

#include "ArchiveJobSource.h"
#include "AsBuiltReads.h"
#include "ClosureAcceptance.h"
#include "JobPhotos.h"
#include "JobStore.h"
#include "WebHtml.h"
#include "WebPageParts.h"
#include "WebRoutes.h"

namespace {

QString ColourCellHtml(int number, const TColourSwatch &swatch)
{
    // Numbers count from 1; anything lower means there is no tube or fibre to show. The empty cell
    // keeps the later columns in line.
    if (number < 1)
        return QStringLiteral("<td></td>");
    return QStringLiteral("<td class=\"colour\">%1 %2</td>").arg(QString::number(number), SwatchHtml(swatch));
}

// A null figure means no reading at this wavelength, and still takes up its cell.
QString OtdrCellHtml(const TPositionOtdr *figure)
{
    if (!figure)
        return QStringLiteral("<td></td>");
    // Failing is asked first, so a figure that is both failing and suspect is marked as failing.
    const QString cssClass = figure->Failed() ? QStringLiteral("fail")
                             : figure->Suspect() ? QStringLiteral("suspect")
                                                 : QString();
    return QStringLiteral("<td%1 title=\"%2\">%3</td>")
        .arg(cssClass.isEmpty() ? QString() : QStringLiteral(" class=\"%1\"").arg(cssClass),
             HtmlText(OtdrDetailText(*figure)), HtmlText(OtdrCellText(*figure)));
}

// Writes one slot as a table row. The 14 fixed cells, and after them one per OTDR wavelength, must
// keep the order of the titles in MatrixHtml: a cell added, dropped or moved here needs the same
// change there.
QString RowHtml(const QString &job, const TSpliceMatrix &matrix, const TMatrixRow &row)
{
    // Null when the slot has no attempt yet, so each use below tests it and leaves its cell empty.
    const TMatrixAttempt *newest = row.Newest();
    const TJobPosition position{matrix.closure, row.tray, row.slot};
    QString cells = QStringLiteral("<td>%1</td>").arg(LinkHtml(PositionUrl(job, position), QString::number(row.slot)));
    cells += CellHtml(row.a.cable) + ColourCellHtml(row.a.tube, row.a.tubeColour)
             + ColourCellHtml(row.a.fibre, row.a.fibreColour);
    cells += CellHtml(row.b.cable) + ColourCellHtml(row.b.tube, row.b.tubeColour)
             + ColourCellHtml(row.b.fibre, row.b.fibreColour);
    cells += CellHtml(newest ? newest->lossText : QString());
    cells += CellHtml(newest ? newest->verdict : QString(), newest ? newest->verdict : QString());
    // A slot without attempts shows a blank rather than 0.
    cells += CellHtml(row.attempts.isEmpty() ? QString() : QString::number(row.attempts.size()));
    cells += CellHtml(newest ? newest->technician : QString()) + CellHtml(newest ? newest->splicer : QString())
             + CellHtml(newest ? newest->dateTime : QString());
    cells += QStringLiteral("<td class=\"status\">%1</td>").arg(StatusHtml(row.status));
    // Walks the same wavelength list as the header, not the row's own readings, so a row lacking
    // one still lines up.
    for (const int wavelength : matrix.otdrWavelengths)
        cells += OtdrCellHtml(row.Otdr(wavelength));
    // The tooltip appears only when the newest attempt gives a reason: record "R7" with reason
    // "high loss" reads "R7: high loss".
    const QString title = newest && !newest->reason.isEmpty() ? newest->record + QStringLiteral(": ") + newest->reason
                                                              : QString();
    // Tray 3, slot 12 becomes data-position "T3S12". The title attribute is put together and
    // escaped beforehand, then goes in with the cells in a single arg call, so a "%1" within a
    // reason or a cable name is left alone.
    return QStringLiteral("<tr data-position=\"T%1S%2\" class=\"%3\"%4>%5</tr>")
        .arg(QString::number(row.tray), QString::number(row.slot), HtmlText(row.statusWord),
             title.isEmpty() ? QString() : QStringLiteral(" title=\"") + HtmlText(title) + QLatin1Char('"'), cells);
}

// Gives each tray its own tbody, led by a row that spans the table, all under one header.
QString MatrixHtml(const QString &job, const TSpliceMatrix &matrix)
{
    QStringList titles{QStringLiteral("Slot"),     QStringLiteral("Cable A"),    QStringLiteral("Tube A"),
                       QStringLiteral("Fibre A"),  QStringLiteral("Cable B"),    QStringLiteral("Tube B"),
                       QStringLiteral("Fibre B"),  QStringLiteral("Loss dB"),    QStringLiteral("Verdict"),
                       QStringLiteral("Attempts"), QStringLiteral("Technician"), QStringLiteral("Splicer"),
                       QStringLiteral("Date"),     QStringLiteral("Status")};
    // The wavelength titles must be added before the trays are written, since the tray rows take
    // their colspan from the number of titles: two wavelengths make it 14 + 2 = 16.
    for (const int wavelength : matrix.otdrWavelengths)
        titles << OtdrColumnTitle(wavelength);
    QString body;
    for (const TMatrixTray &tray : matrix.trays) {
        body += QStringLiteral("<tbody><tr class=\"tray\"><th colspan=\"%1\">Tray %2 (%3 slots)</th></tr>")
                    .arg(QString::number(titles.size()), QString::number(tray.number),
                         QString::number(tray.capacity));
        for (const TMatrixRow &row : tray.rows)
            body += RowHtml(job, matrix, row);
        body += QStringLiteral("</tbody>");
    }
    return ScrollingHtml(QStringLiteral("<table id=\"matrix\"><thead>%1</thead>%2</table>")
                             .arg(HeaderRowHtml(titles), body));
}

QString PhotosHtml(const QString &job, const QList<TJobPhoto> &photos)
{
    QString html = QStringLiteral("<section id=\"photos\"><h2>Photos</h2>");
    // With no photos the section still appears and says so, and the early return closes it itself.
    if (photos.isEmpty())
        return html + QStringLiteral("<p>No photos of this closure.</p></section>");
    html += QStringLiteral("<ul class=\"photos\">");
    for (const TJobPhoto &photo : photos) {
        // The file name always leads the caption; tray and time join it only when known, so no
        // stray commas appear.
        QStringList caption{photo.fileName};
        if (!photo.TrayText().isEmpty())
            caption << photo.TrayText();
        if (!photo.takenAt.isEmpty())
            caption << photo.takenAt;
        const QString text = caption.join(QStringLiteral(", "));
        // The caption serves twice, as the image's alt text and as the visible line. The two
        // PhotoUrl calls differ in their last argument: false for the link's target, true for the
        // picture in the list. Lazy loading lets the browser put off pictures that are not yet
        // near the view.
        html += QStringLiteral("<li><a href=\"%1\"><img src=\"%2\" alt=\"%3\" loading=\"lazy\"></a>"
                               "<span>%3</span></li>")
                    .arg(HtmlText(PhotoUrl(job, photo.id, false)), HtmlText(PhotoUrl(job, photo.id, true)),
                         HtmlText(text));
    }
    return html + QStringLiteral("</ul></section>");
}

// Shows the verdict as it stands and, below it, the form that posts a new one to /accept.
QString AcceptanceHtml(const TWebContext &context, const QString &job, const QString &closure)
{
    const TClosureAcceptance state = ReadClosureAcceptance(context.archive, job, closure);
    QString html = QStringLiteral("<section><h2>Acceptance</h2><p id=\"acceptance-state\" class=\"%1\">%2</p>")
                       .arg(AcceptanceClass(state), HtmlText(state.Text()));
    // A read-only view leaves out the form alone; the state above it is still shown. Job and
    // closure travel as hidden fields, because the post goes to an address that names neither.
    // CsrfField returns finished markup and so is not escaped, while the two names are.
    if (!context.readOnly)
        html += QStringLiteral(
                    "<form id=\"acceptance\" method=\"post\" action=\"/accept\">%1"
                    "<input type=\"hidden\" name=\"job\" value=\"%2\">"
                    "<input type=\"hidden\" name=\"closure\" value=\"%3\">"
                    "<label>Verdict <select name=\"verdict\">"
                    "<option value=\"accepted\">accepted</option><option value=\"rejected\">rejected</option>"
                    "</select></label>"
                    "<label>Comment <textarea name=\"comment\" rows=\"3\"></textarea></label>"
                    "<button type=\"submit\">Record verdict</button></form>")
                    .arg(CsrfField(context), HtmlText(job), HtmlText(closure));
    return html + QStringLiteral("</section>");
}

} // namespace

// Reads the closure's matrix first, because that read also proves that job and closure exist, then
// adds verdict, matrix, photos and PDF link in page order. An unknown job and an unknown closure
// both end as EWebNotFound, with different texts.
TWebPage ClosurePage(TWebContext &context, const QString &job, const QString &closure)
{
    // Before what the page shows: a change stored between the two makes
    // the live script fetch the page again rather than go unseen.
    const QString live = LiveAttribute(context, job);
    TArchiveJobSource source(context.archive);
    QStringList closures;
    TSpliceMatrix matrix;
    try {
        // An empty name would read the job's first closure.
        if (!closure.isEmpty())
            matrix = ReadSpliceMatrix(source, job, closure, &closures);
    } catch (const EJobMissing &) {
        throw EWebNotFound(QStringLiteral("There is no job \"%1\".").arg(job));
    }
    // The matrix read fills `closures` with the job's closure names. For an empty name the read
    // was skipped and the list is still empty, so that case is turned away here too.
    if (!closures.contains(closure))
        throw EWebNotFound(QStringLiteral("The job \"%1\" has no closure \"%2\".").arg(job, closure));
    // From here on the job's name is the one the read returned, not the one in the request. The
    // closure's name needs no such step: it has just been found in the list exactly as given.
    const QString jobName = matrix.job;

    QString main = QStringLiteral("<p class=\"crumbs\">%1</p><h1>Closure %2</h1>")
                       .arg(LinkHtml(JobUrl(jobName), QStringLiteral("Job ") + jobName), HtmlText(closure));
    if (!matrix.location.isEmpty())
        main += QStringLiteral("<p>%1</p>").arg(HtmlText(matrix.location));
    main += QStringLiteral("<p class=\"counts\">%1</p>").arg(HtmlText(CountsText(matrix.counts)));
    main += AcceptanceHtml(context, jobName, closure);
    main += QStringLiteral("<section><h2>Splice matrix</h2>%1</section>").arg(MatrixHtml(jobName, matrix));
    // Narrowed to this closure; the job's other photos are not wanted here.
    main += PhotosHtml(jobName, ReadJobPhotos(context.archive, jobName, false, closure));
    // Each name is encoded by itself, so an "&" in a closure's name does not start a new
    // parameter.
    main += QStringLiteral("<p>%1</p>")
                .arg(LinkHtml(QStringLiteral("/download/closure-pdf?job=") + UrlValue(jobName)
                                  + QStringLiteral("&closure=") + UrlValue(closure),
                              QStringLiteral("Closure PDF")));
    return {QStringLiteral("Closure ") + closure, main, live};
}
