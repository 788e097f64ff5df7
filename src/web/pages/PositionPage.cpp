// A position in full: every record placed there with all its parameters,
// what the job's traces measured there, and each event of the ledger that
// touched it, so that the office can see how it came to its status.
#include "WebPages.h"

#include "ArchiveJobSource.h"
#include "AsBuiltReads.h"
#include "JobStatusReport.h"
#include "JobStore.h"
#include "PackageLedger.h"
#include "RecordFileRows.h"
#include "ReportColumns.h"
#include "SpliceMatrix.h"
#include "UAddrDef.h"
#include "WebHtml.h"
#include "WebPageParts.h"
#include "WebRoutes.h"

#include <QSet>

namespace {

// Turns one attempt's archived record into a table of its parameters. A record that is not
// archived, or that fails to be read with an EAppError, gives a sentence in the table's place, so
// AttemptsHtml can still show the other attempts.
QString ParametersHtml(TArchiveConnection &connection, const TAttempt &attempt)
{
    if (!attempt.archived)
        return QStringLiteral("<p>The record is not in the archive: its parameters cannot be shown.</p>");
    QByteArray bytes;
    // Only EAppError is turned into text here; an exception of another type passes through and
    // ends the whole page.
    try {
        bytes = ArchivedRecordBytes(connection, attempt.placement.record.key, AttemptRecordName(attempt));
    } catch (const EAppError &e) {
        return QStringLiteral("<p>%1</p>").arg(HtmlText(e.message()));
    }
    const TReportRow row = RowFromFileBytes(attempt.placement.record.fileName, bytes, false);
    QString rows;
    // The range depends on the order of ReportColumn: it starts at FirstParam and stops before
    // Note, so a column added between the two appears here by itself. The note is handled apart,
    // to get a row only where the record has one.
    for (int column = ReportColumn::FirstParam; column < ReportColumn::Note; ++column)
        rows += QStringLiteral("<tr><th>%1</th>%2</tr>").arg(HtmlText(ColumnTitle(column)), CellHtml(row.ShortText(column)));
    if (row.HasNote())
        rows += QStringLiteral("<tr><th>Note</th>%1</tr>").arg(CellHtml(row.Note()));
    return ScrollingHtml(QStringLiteral("<table class=\"parameters\">%1</table>").arg(rows));
}

// One article per attempt, in the order the state holds them, each with its parameters read from
// the archive: a position with five archived attempts costs five reads of record bytes.
QString AttemptsHtml(TArchiveConnection &connection, const TPositionState &state)
{
    QString html = QStringLiteral("<section id=\"attempts\"><h2>Attempts</h2>");
    if (state.attempts.isEmpty())
        return html + QStringLiteral("<p>No record is placed here.</p></section>");
    // The number counts down from the size of the list, so with three attempts the headings read
    // 3, 2, 1. That numbers them by age only as long as the list runs from newest to oldest.
    int number = int(state.attempts.size());
    for (const TAttempt &a : state.attempts) {
        const QString verdict = JudgementWord(a.judgement.Result);
        const QString why = JudgementInWords(a.judgement);
        QStringList facts{QStringLiteral("record date-time ") + AttemptDateTime(a),
                          QStringLiteral("loss ") + (a.lossText.isEmpty() ? QStringLiteral("-")
                                                                            : QString::fromUtf8(a.lossText)),
                          QStringLiteral("limit ") + AttemptLossLimit(a),
                          QStringLiteral("placed ") + PackageTimeText(a.placement.atMs),
                          QStringLiteral("by ") + (a.placement.technician.isEmpty() ? QStringLiteral("(not known)")
                                                                                    : a.placement.technician)};
        if (!a.placement.splicer.isEmpty())
            facts << QStringLiteral("splicer ") + a.placement.splicer;
        if (!a.placement.pc.isEmpty())
            facts << QStringLiteral("PC ") + a.placement.pc;
        // All six values go in with a single arg call, which fills the markers in one pass: a "%2"
        // inside a record name or a parameter stays as text, where chained calls would replace it.
        // The verdict is used twice, as the CSS class and as the word shown. The last two values
        // are HTML already and must not be escaped again.
        html += QStringLiteral("<article class=\"attempt\"><h3>Attempt %1: %2 <span class=\"%3\">%3</span></h3>"
                               "<p>%4</p>%5%6</article>")
                    .arg(QString::number(number), HtmlText(AttemptRecordName(a)), HtmlText(verdict),
                         HtmlText(facts.join(QStringLiteral(", "))),
                         why.isEmpty() ? QString() : QStringLiteral("<p>") + HtmlText(why) + QStringLiteral("</p>"),
                         ParametersHtml(connection, a));
        --number;
    }
    return html + QStringLiteral("</section>");
}

// One row per figure, where a figure has its own wavelength and fibre, so a position may have
// several. Values the traces did not give show as "-" through DbText.
QString OtdrHtml(const QList<TPositionOtdr> &figures)
{
    QString html = QStringLiteral("<section id=\"otdr\"><h2>OTDR</h2>");
    if (figures.isEmpty())
        return html + QStringLiteral("<p>No trace of the job measured this position.</p></section>");
    QString rows;
    // Failed is asked before Suspect, so a figure for which both hold is coloured as a failure.
    for (const TPositionOtdr &f : figures)
        rows += QStringLiteral("<tr>%1%2%3%4%5%6%7%8</tr>")
                    .arg(CellHtml(QStringLiteral("%1 nm").arg(f.wavelengthNm)), CellHtml(DbText(f.aToBDb)),
                         CellHtml(DbText(f.bToADb)), CellHtml(DbText(f.averageDb)), CellHtml(DbText(f.limitDb)),
                         CellHtml(OtdrVerdictWords(f), f.Failed() ? QStringLiteral("fail")
                                                       : f.Suspect() ? QStringLiteral("suspect")
                                                                     : QString()),
                         CellHtml(QStringLiteral("%1 F%2").arg(f.cable, QString::number(f.fibre))),
                         CellHtml(QStringLiteral("%1 m").arg(f.closureDistanceM, 0, 'f', 1)));
    return html
           + ScrollingHtml(QStringLiteral("<table>%1%2</table>")
                               .arg(HeaderRowHtml({QStringLiteral("Wavelength"), QStringLiteral("A to B"),
                                                   QStringLiteral("B to A"), QStringLiteral("Average"),
                                                   QStringLiteral("Limit"), QStringLiteral("Verdict"),
                                                   QStringLiteral("Fibre"), QStringLiteral("Closure at")}),
                                    rows))
           + QStringLiteral("</section>");
}

// The events that put a record at the position, and every later event of
// those records (moved away, taken out), and the undoing of any of them.
QList<TLedgerEntry> TouchingEvents(const QList<TLedgerEntry> &ledger, const TJobPosition &position)
{
    // Two passes, since an event can only be picked once all the records that were ever at the
    // position are known. A record with one event at slot 1 and a later one at slot 2 brings both
    // to the page of either slot.
    QSet<QByteArray> records, batches;
    // An undo is kept out of this pass and matched by its batch instead, against the batches of
    // the events that name the position.
    for (const TLedgerEntry &entry : ledger)
        if (entry.event.kind != JobEventKind::Undo && entry.event.point.position == position) {
            records.insert(entry.event.record.key);
            batches.insert(entry.event.batch);
        }
    QList<TLedgerEntry> touching;
    // The second pass walks the ledger from its start, so the events come out in ledger order,
    // each once.
    for (const TLedgerEntry &entry : ledger) {
        const TJobEvent &e = entry.event;
        if (e.kind == JobEventKind::Undo ? batches.contains(e.batch) : records.contains(e.record.key))
            touching << entry;
    }
    return touching;
}

QString EventsHtml(const QList<TLedgerEntry> &events)
{
    QString html = QStringLiteral("<section id=\"events\"><h2>Events</h2>");
    if (events.isEmpty())
        return html + QStringLiteral("<p>The ledger holds no event of this position.</p></section>");
    QString rows;
    for (const TLedgerEntry &entry : events) {
        const TJobEvent &e = entry.event;
        // An undo is described without a record, and a removal without a position; the other kinds
        // name both.
        const QString what = e.kind == JobEventKind::Undo ? QStringLiteral("undid an earlier action")
                             : e.kind == JobEventKind::Unplace
                                 ? QStringLiteral("took out ") + ShowText(e.record.name)
                                 : ShowText(e.record.name) + QStringLiteral(" at ") + e.point.position.Text();
        rows += QStringLiteral("<tr>%1%2%3%4%5%6</tr>")
                    .arg(CellHtml(PackageTimeText(e.atMs)), CellHtml(JobEventKindText(e.kind)), CellHtml(what),
                         CellHtml(e.technician), CellHtml(e.pc), CellHtml(entry.dbUser));
    }
    return html
           + ScrollingHtml(QStringLiteral("<table>%1%2</table>")
                               .arg(HeaderRowHtml({QStringLiteral("When"), QStringLiteral("Event"),
                                                   QStringLiteral("What"), QStringLiteral("Technician"),
                                                   QStringLiteral("PC"), QStringLiteral("Login")}),
                                    rows))
           + QStringLiteral("</section>");
}

} // namespace

// Reads the closure's positions, picks the one asked for and joins its status, attempts, OTDR
// figures and events into the page. A missing job, an empty closure and a position the closure
// does not have all end as EWebNotFound.
TWebPage PositionPage(TWebContext &context, const QString &job, const QString &closure, int tray, int slot)
{
    const TJobPosition position{closure, tray, slot};
    // Before what the page shows: a change stored between the two makes
    // the live script fetch the page again rather than go unseen.
    const QString live = LiveAttribute(context, job);
    TArchiveJobSource source(context.archive);
    TJobDefinition definition;
    QList<TPositionState> states;
    try {
        // With an empty closure nothing is read and states stays empty, so the request ends at the
        // check below with the message about the position, whether or not the job exists.
        if (!closure.isEmpty())
            states = ReadPositions(source, job, closure, &definition);
    } catch (const EJobMissing &) {
        throw EWebNotFound(QStringLiteral("There is no job \"%1\".").arg(job));
    }
    // This points into states, which must therefore stay unchanged until the page is built.
    const TPositionState *state = nullptr;
    for (const TPositionState &s : states)
        if (s.position == position)
            state = &s;
    if (!state)
        throw EWebNotFound(QStringLiteral("The job \"%1\" has no position %2.").arg(job, position.Text()));
    // The name comes from the definition that ReadPositions filled in, so it is only usable after
    // the check above. The links, the OTDR figures and the ledger go by it rather than by the name
    // in the request.
    const QString jobName = definition.name;
    const TMatrixOtdr otdr = ReadMatrixOtdr(source, jobName, closure, states);

    // The links hold percent-encoded values, so the three parts must go in with one arg call: in a
    // chained call the "%20" of an encoded space would count as a place marker.
    QString main = QStringLiteral("<p class=\"crumbs\">%1 / %2</p><h1>Position %3</h1>")
                       .arg(LinkHtml(JobUrl(jobName), QStringLiteral("Job ") + jobName),
                            LinkHtml(ClosureUrl(jobName, closure), QStringLiteral("Closure ") + closure),
                            HtmlText(position.Text()));
    // Gathered as plain text and escaped once when joined, as the fibres and the reason may hold
    // any characters.
    QStringList facts{QStringLiteral("Status: ") + PositionStatusText(state->status)};
    if (!state->fibres.IsEmpty())
        facts << QStringLiteral("Fibres: ") + state->fibres.Text();
    if (state->plan)
        facts << QStringLiteral("Plan: ") + PlanTypeText(state->plan->type);
    if (const QString why = PositionStatusWhy(*state); !why.isEmpty())
        facts << QStringLiteral("Why: ") + why;
    main += QStringLiteral("<p class=\"status\">%1</p>").arg(HtmlText(facts.join(QStringLiteral("; "))));
    main += AttemptsHtml(context.archive, *state);
    // A position without figures gives an empty list here, which OtdrHtml answers with a sentence.
    main += OtdrHtml(otdr.byPosition.value(position));
    main += EventsHtml(TouchingEvents(source.Ledger(jobName), position));
    return {QStringLiteral("Position ") + position.Text(), main, live};
}
