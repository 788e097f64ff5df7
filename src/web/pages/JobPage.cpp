// A job as the office follows it: how far each closure has come and
// whether the customer accepted it, what keeps the package from being
// final, who spliced how much, and where the closures are.
#include "WebPages.h"

#include "ArchiveJobSource.h"
#include "ClosureAcceptance.h"
#include "JobMap.h"
#include "JobMapSvg.h"
#include "JobStatistics.h"
#include "JobStore.h"
#include "PackageContent.h"
#include "PackageExceptions.h"
#include "WebHtml.h"
#include "WebPageParts.h"
#include "WebRoutes.h"

#include <QHash>

#include <algorithm>

namespace {

// A job of 28,800 positions not yet spliced has as many exceptions: the
// page lists the first, the cover sheet of the package all of them.
constexpr qsizetype kExceptionsListed = 200;

// The closures the job defines and those its positions name, as the map
// wants them. The map counts each closure's statuses only: a closure's
// positions are kept as position and status, not copied whole (a job of
// 28,800 positions spent a third of its page on those copies).
TAsBuiltJob MapContent(const TJobDefinition &definition, QList<TPositionState> states)
{
    TAsBuiltJob content;
    content.definition = definition;
    content.states = std::move(states);
    // Holds indexes rather than pointers, because appending to content.closures can move its
    // elements.
    QHash<QString, qsizetype> at;
    for (const TJobClosure &c : definition.closures) {
        at.insert(c.name, content.closures.size());
        content.closures.append({c.name, ClosureLocationText(c), {}});
    }
    // Read through as_const so that the loop does not detach the shared list and copy every
    // position.
    for (const TPositionState &s : std::as_const(content.states)) {
        auto found = at.constFind(s.position.closure);
        // A closure named only by positions gets an entry the first time it turns up, without a
        // location, after those the job defines. Its later positions find that entry.
        if (found == at.constEnd()) {
            found = at.insert(s.position.closure, content.closures.size());
            content.closures.append({s.position.closure, {}, {}});
        }
        TPositionState counted;
        counted.position = s.position;
        counted.status = s.status;
        content.closures[*found].states.append(std::move(counted));
    }
    return content;
}

// Joins three sources by closure name: the closure list, which sets the rows and their order, the
// progress counted from positions, and the customer's verdicts. A closure missing from either of
// the last two still gets its row.
QString ProgressSection(const QString &job, const TAsBuiltJob &content,
                        const QHash<QString, TClosureAcceptance> &acceptances)
{
    QHash<QString, TClosureProgress> progress;
    for (const TClosureProgress &p : ClosureProgress(content.states))
        progress.insert(p.closure, p);
    QString rows;
    for (const TAsBuiltClosure &closure : content.closures) {
        // A closure with no positions is given an empty progress under its own name, which then
        // reads as nothing to splice.
        const TClosureProgress p = progress.value(closure.name, TClosureProgress{closure.name});
        const TClosureAcceptance acceptance =
            acceptances.value(closure.name, TClosureAcceptance{closure.name, std::nullopt, 0});
        // The test for planned positions guards the division, and the cast keeps it from being one
        // of whole numbers: 3 of 12 gives 0.25, where integers would give 0.
        const QString share = p.planned > 0 ? QStringLiteral("%1 of %2 (%3)").arg(QString::number(p.done),
                                                                               QString::number(p.planned),
                                                                               PercentText(double(p.done) / p.planned))
                                            : QStringLiteral("nothing to splice");
        // The five cells follow the header's order below: closure, done, fails, unknown,
        // acceptance. The fail class is set only when there are fails, so a 0 is not marked.
        rows += QStringLiteral("<tr data-closure=\"%1\"><td>%2</td><td>%3</td>%4%5%6</tr>")
                    .arg(HtmlText(closure.name), LinkHtml(ClosureUrl(job, closure.name), closure.name),
                         BarHtml(p.planned > 0 ? double(p.done) / double(p.planned) : 0.0, share),
                         CellHtml(QString::number(p.fails), p.fails > 0 ? QStringLiteral("fail") : QString()),
                         CellHtml(QString::number(p.unknown)), CellHtml(acceptance.Text(), AcceptanceClass(acceptance)));
    }
    return QStringLiteral("<section><h2>Closures</h2>%1</section>")
        .arg(ScrollingHtml(QStringLiteral("<table id=\"closures\">%1%2</table>")
                               .arg(HeaderRowHtml({QStringLiteral("Closure"), QStringLiteral("Done"),
                                                   QStringLiteral("Fails"), QStringLiteral("Unknown"),
                                                   QStringLiteral("Acceptance")}),
                                    rows)));
}

// Rework first (failing, unknown, OTDR at fault, extra), then what is still
// to splice: what the office acts on leads, each kind in position order.
int ExceptionRank(PackageExceptionKind kind)
{
    // There is no default case, so a compiler can warn when a new kind is left out; until it has a
    // rank, such a kind sorts last.
    switch (kind) {
    case PackageExceptionKind::Failing: return 0;
    case PackageExceptionKind::Unknown: return 1;
    case PackageExceptionKind::OtdrFailing: return 2;
    case PackageExceptionKind::OtdrSuspect: return 3;
    case PackageExceptionKind::Extra: return 4;
    case PackageExceptionKind::NotDone: return 5;
    }
    return 6;
}

// Takes the list by value because it sorts it, and the caller's order is left as it was.
QString ExceptionsSection(const QString &job, QList<TPackageException> exceptions)
{
    // The sort must be stable: equal ranks keep the order they came in, which is what holds each
    // kind in position order.
    std::stable_sort(exceptions.begin(), exceptions.end(), [](const TPackageException &a, const TPackageException &b) {
        return ExceptionRank(a.kind) < ExceptionRank(b.kind);
    });
    QString html = QStringLiteral("<section id=\"exceptions\"><h2>Exceptions</h2>");
    if (exceptions.isEmpty())
        return html + QStringLiteral("<p>None: the package is final.</p></section>");
    // Given the whole list, so the sentence covers also the exceptions that the table leaves out.
    html += QStringLiteral("<p>%1</p>").arg(HtmlText(PackageDraftText(exceptions)));
    QString rows;
    // Sorting came first, so the cut drops the lowest ranks: with 50 failing and 400 not done, all
    // 50 are listed and then 150 of the rest.
    for (qsizetype i = 0; i < exceptions.size() && i < kExceptionsListed; ++i) {
        const TPackageException &e = exceptions.at(i);
        rows += QStringLiteral("<tr><td>%1</td>%2%3</tr>")
                    .arg(LinkHtml(PositionUrl(job, e.position), e.position.Text()),
                         CellHtml(PackageExceptionKindText(e.kind)), CellHtml(e.detail));
    }
    html += ScrollingHtml(QStringLiteral("<table>%1%2</table>")
                              .arg(HeaderRowHtml({QStringLiteral("Position"), QStringLiteral("Exception"),
                                                  QStringLiteral("Detail")}),
                                   rows));
    // With 450 exceptions this says "and 250 more"; with exactly 200 the table is complete and the
    // line is left out.
    if (exceptions.size() > kExceptionsListed)
        html += QStringLiteral("<p>and %1 more: the package's cover sheet lists them all.</p>")
                    .arg(exceptions.size() - kExceptionsListed);
    return html + QStringLiteral("</section>");
}

// One table for any grouping of splices: the caller chooses the grouping through `figures`, and
// `nameTitle` heads the column that names each group. The seven cells of a row follow the header's
// order.
QString FiguresSection(const QString &title, const QString &nameTitle, const QList<TSpliceFigures> &figures)
{
    QString html = QStringLiteral("<section><h2>%1</h2>").arg(HtmlText(title));
    if (figures.isEmpty())
        return html + QStringLiteral("<p>No splices yet.</p></section>");
    QString rows;
    // A group without a name, from splices that lack the grouping value, is labelled rather than
    // left blank.
    for (const TSpliceFigures &f : figures)
        rows += QStringLiteral("<tr>%1%2%3%4%5%6%7</tr>")
                    .arg(CellHtml(f.name.isEmpty() ? QStringLiteral("(not known)") : f.name),
                         CellHtml(QString::number(f.splices)), CellHtml(QString::number(f.positions)),
                         CellHtml(DbText(f.meanLossDb)), CellHtml(DbText(f.medianLossDb)),
                         CellHtml(PercentText(f.failRate)), CellHtml(PercentText(f.respliceRate)));
    return html
           + ScrollingHtml(QStringLiteral("<table>%1%2</table>")
                               .arg(HeaderRowHtml({nameTitle, QStringLiteral("Splices"), QStringLiteral("Positions"),
                                                   QStringLiteral("Mean loss"), QStringLiteral("Median loss"),
                                                   QStringLiteral("Fail rate"), QStringLiteral("Re-splice rate")}),
                                    rows))
           + QStringLiteral("</section>");
}

QString MapSection(const QString &job, const TJobMap &map)
{
    QString html = QStringLiteral("<section><h2>Map</h2>");
    // JobMapSvg calls the lambda only while it runs, so capturing `job` by reference is enough. An
    // empty result means that no closure could be placed.
    const QString svg = JobMapSvg(map, [&](const QString &closure) { return ClosureUrl(job, closure); });
    html += svg.isEmpty() ? QStringLiteral("<p>No closure has coordinates.</p>")
                          : QStringLiteral("<div class=\"mapbox\">%1</div>").arg(svg);
    const QString unplaced = JobMapUnplacedText(map);
    // Without a map the sentence above already speaks for all closures, so the list of unplaced
    // ones would only repeat it.
    if (!svg.isEmpty() && !unplaced.isEmpty())
        html += QStringLiteral("<p>%1</p>").arg(HtmlText(unplaced));
    return html + QStringLiteral("</section>");
}

QString DownloadsSection(const QString &job)
{
    // Encoded once for all four links, so a job name with "&" or a space stays one parameter
    // value.
    const QString q = UrlValue(job);
    QString items;
    const QList<std::pair<QString, QString>> downloads{
        {QStringLiteral("/download/package?job=") + q, QStringLiteral("As-built package (.zip)")},
        {QStringLiteral("/download/csv?job=") + q, QStringLiteral("Positions (CSV)")},
        {QStringLiteral("/download/xlsx?job=") + q, QStringLiteral("Workbook (.xlsx)")},
        {QStringLiteral("/download/geojson?job=") + q, QStringLiteral("Map (GeoJSON)")}};
    for (const auto &[url, text] : downloads)
        items += QStringLiteral("<li>%1</li>").arg(LinkHtml(url, text));
    return QStringLiteral("<section><h2>Downloads</h2><ul class=\"downloads\">%1</ul></section>").arg(items);
}

} // namespace

// Reads the positions once and derives progress, exceptions, map and the three statistics from
// that one list, so the sections agree with each other. OTDR figures and acceptances are separate
// reads that follow it. An unknown job ends as EWebNotFound before any of the page is built.
TWebPage JobPage(TWebContext &context, const QString &job)
{
    // Before what the page shows: a change stored between the two makes
    // the live script fetch the page again rather than go unseen.
    const QString live = LiveAttribute(context, job);
    TArchiveJobSource source(context.archive);
    TJobDefinition definition;
    QList<TPositionState> states;
    try {
        // Fills `definition` through the pointer in the same call; an empty closure name asks for
        // the positions of the whole job.
        states = ReadPositions(source, job, {}, &definition);
    } catch (const EJobMissing &) {
        throw EWebNotFound(QStringLiteral("There is no job \"%1\".").arg(job));
    }
    // Moves the positions into `content`, so `states` must not be read after this line; `all`
    // refers to the list in its new place.
    const TAsBuiltJob content = MapContent(definition, std::move(states));
    const QList<TPositionState> &all = content.states;
    const TMatrixOtdr otdr = ReadMatrixOtdr(source, definition.name, {}, all);
    QHash<QString, TClosureAcceptance> acceptances;
    // One read fetches the verdicts of all closures, where asking per row would cost a query for
    // each. Closures not in the result get a default in ProgressSection.
    for (const TClosureAcceptance &a : ReadClosureAcceptances(context.archive, definition.name))
        acceptances.insert(a.closure, a);

    // The name as the job's definition has it, not as the request gave it, goes into the headings
    // and links.
    const QString name = definition.name;
    QString main = QStringLiteral("<h1>Job %1</h1>").arg(HtmlText(name));
    main += ProgressSection(name, content, acceptances);
    // Judged on the full positions, not on the slimmed copies inside content.closures, which carry
    // position and status only.
    main += ExceptionsSection(name, PackageExceptions(all, otdr));
    main += MapSection(name, BuildJobMap(content));
    // The three tables group the same splices in different ways, so their splice counts are to be
    // compared, not added up.
    main += FiguresSection(QStringLiteral("Splices per day"), QStringLiteral("Day"),
                           SpliceStatistics(all, StatsBy::Day));
    main += FiguresSection(QStringLiteral("Splices per technician"), QStringLiteral("Technician"),
                           SpliceStatistics(all, StatsBy::Technician));
    main += FiguresSection(QStringLiteral("Splices per splicer"), QStringLiteral("Splicer"),
                           SpliceStatistics(all, StatsBy::Splicer));
    main += DownloadsSection(name);
    return {QStringLiteral("Job ") + name, main, live};
}
