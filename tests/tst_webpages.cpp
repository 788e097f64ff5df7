// The web view's pages on a real archive (an SQLite file, and a database of
// a PostgreSQL server the test starts), read through the routes as the
// server calls them: a job of two closures, one named
// "<script>alert(1)</script>", a re-spliced position, a failing one, one
// still to splice, and a photo. The pages are searched as text.
#include "Archive.h"
#include "ArchiveSupport.h"
#include "ClosureAcceptance.h"
#include "JobDescriptions.h"
#include "JobEvent.h"
#include "JobPhotos.h"
#include "JobStore.h"
#include "CdtInfo.h"
#include "TestSupport.h"
#include "WebHtml.h"
#include "WebRoutes.h"
#include "WebServerSupport.h"
#include "pages/WebPages.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <map>

namespace {

// A name that needs no escaping, so the expected links can spell it out, as in /job?job=J.
const QString kJob = QStringLiteral("J");
// Must be escaped differently in each place it goes: &lt;script&gt; in HTML text and attributes,
// %3Cscript%3E in a link's query. The tests look for both forms.
const QString kHostile = QStringLiteral("<script>alert(1)</script>");

// The routes as the server registers them, called directly.
class TestRoutes : public TWebRoutes
{
public:
    // Only stores the handler; nothing runs until Call() is given it. GET and POST have separate
    // maps, so one path may be registered in both.
    void Get(const std::string &path, TWebHandler handler) override { gets[path] = std::move(handler); }
    void Post(const std::string &path, TWebHandler handler) override { posts[path] = std::move(handler); }

    // The tests look handlers up with at(), which throws std::out_of_range for a path nobody
    // registered. Map elements stay in place, so a reference to a handler stays valid when others
    // are added.
    std::map<std::string, TWebHandler> gets, posts;
};

// What a test keeps of a response, copied out because the httplib::Response ends with Call().
struct Answer
{
    int status = 200;
    QByteArray body;
    QByteArray type;
    QByteArray location;
};

// Runs a handler as a plain function: no socket, no sign-in and no check of the form's token, so
// acceptance() can post without a csrf field. What the handler throws reaches the caller, which
// the not-found and refusal checks rely on.
Answer Call(const TWebHandler &handler, TWebContext &context, const QList<std::pair<const char *, QString>> &params)
{
    httplib::Request request;
    // Values go in as the server would hand them over after decoding the query, so the hostile
    // name is passed raw, not percent-encoded.
    for (const auto &[name, value] : params)
        request.params.emplace(name, value.toStdString());
    httplib::Response response;
    handler(request, response, context);
    // A header the handler did not set reads as an empty string, so location stays empty for an
    // ordinary page.
    Answer answer{response.status, QByteArray::fromStdString(response.body),
                  QByteArray::fromStdString(response.get_header_value("Content-Type")),
                  QByteArray::fromStdString(response.get_header_value("Location"))};
    // A handler that streams leaves response.body empty and hands over a callback instead; without
    // this block a photo would look empty.
    if (response.content_provider_) { // what the server would send, piece by piece
        httplib::DataSink sink;
        size_t offset = 0;
        // The sink, not the loop, moves offset on, because a provider may write less than it was
        // asked for. Of 1000 bytes, a first write of 400 makes the next call ask for 600 from
        // offset 400. Returning true tells the provider that the client still takes data.
        sink.write = [&](const char *data, size_t size) {
            answer.body.append(data, qsizetype(size));
            offset += size;
            return true;
        };
        // A provider may ask this before it writes, and calling an unset std::function would
        // throw.
        sink.is_writable = [] { return true; };
        // Ends once content_length_ bytes have arrived or the provider returns false, so each call
        // must write something or give up. A chunked provider has no known length (content_length_
        // is 0), and nothing would be collected from it here.
        while (offset < response.content_length_)
            if (!response.content_provider_(offset, response.content_length_ - offset, sink))
                break;
    }
    return answer;
}

// The day is pasted after a fixed "0", so it must be 1 to 9: day 3 gives 2024/05/03. All records
// share the time of day, and the day alone orders them.
QByteArray Record(const QByteArray &name, int day, const QByteArray &loss)
{
    return RecordBytes(name, "2024/05/0" + QByteArray::number(day) + " 10:00:00",
                       Params({{"EstimationLoss", loss}}));
}

// Both closures of the fixture get coordinates this way, and pages() expects one circle on the map
// for each.
TClosureChange At(const QString &name, double latitude, double longitude)
{
    TClosureChange change;
    change.name = name;
    change.coordinatesGiven = true;
    change.latitude = latitude;
    change.longitude = longitude;
    return change;
}

// Makes the photo in memory, so the test needs no image file beside it. Needs Qt's JPEG support:
// without it save() fails and the result is empty.
QByteArray JpegBytes()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

// Plan: C1 T1 S1-S3 and the hostile closure's T1 S1, both with
// coordinates. R1 passes at C1 S1 (Ada); R2 failed at C1 S2 (Ada) and Bob's
// R3 spliced it again; R4 fails at the hostile closure (Bob); C1 S3 is still
// to splice. A photo of C1's tray 1.
void FillJob(TArchive &archive, const QString &photoPath)
{
    TJobStore store(archive.Connection());
    // The limit of 0.10 dB decides the fixture's verdicts: 0.02 and 0.04 pass, 0.30 and 0.31 fail.
    store.CreateJob(kJob, {0.10, std::nullopt});
    QList<TPlanRow> plan;
    // Slot n joins fibre n of K1 to fibre n of K2, which is why slot 2's row later shows the
    // colour of fibre 2.
    for (int slot = 1; slot <= 3; ++slot)
        plan.append({{QStringLiteral("C1"), 1, slot}, {QStringLiteral("K1"), slot, QStringLiteral("K2"), slot}});
    plan.append({{kHostile, 1, 1}, {QStringLiteral("K2"), 1, QStringLiteral("K3"), 1}});
    TPlanImportOptions options;
    options.closures = {At(QStringLiteral("C1"), 52.10, 4.30), At(kHostile, 52.12, 4.33)};
    store.ImportPlan(kJob, plan, options);
    QList<QByteArray> events;
    // R2 comes before R3 in the list as well as by date, so R3 is the second attempt at C1 S2 and
    // its 0.04 replaces the failing 0.30.
    const QList<std::tuple<QByteArray, TJobPosition, QString>> placed{
        {Record("R1", 1, "0.02"), {QStringLiteral("C1"), 1, 1}, QStringLiteral("Ada")},
        {Record("R2", 2, "0.30"), {QStringLiteral("C1"), 1, 2}, QStringLiteral("Ada")},
        {Record("R3", 3, "0.04"), {QStringLiteral("C1"), 1, 2}, QStringLiteral("Bob")},
        {Record("R4", 3, "0.31"), {kHostile, 1, 1}, QStringLiteral("Bob")}};
    for (const auto &[bytes, at, technician] : placed) {
        // The file name is built from the name and time parsed back out of the bytes, so the two
        // cannot disagree.
        const TCdtInfo record = ParseRecordText(bytes);
        const QByteArray fileName = RecordFileName(record.Name, record.DateTime);
        archive.Store(bytes, {fileName, {}, {}, {}});
        TJobEvent e = NewJobEvent(JobEventKind::Place, kJob, NewJobKey());
        // Refers to the record by the same bytes and file name that Store() was just given.
        e.record = TJobRecordRef::FromFile(bytes, fileName);
        e.point.position = at;
        e.point.fibres = {QStringLiteral("K1"), at.slot, QStringLiteral("K2"), at.slot};
        e.technician = technician;
        events << e.ToBytes();
    }
    // Stored in one call after the loop, in the order of the list.
    StoreJobEvents(archive.Connection(), events);
    TPhotoAddOptions photo;
    photo.closure = QStringLiteral("C1");
    photo.tray = 1;
    const QList<TPhotoAdded> added = TJobPhotoStore(archive.Connection()).Add(kJob, {photoPath}, photo);
    // A failing QCOMPARE returns from this function only, not from the test that called it;
    // pages() therefore asks currentTestFailed() afterwards. The size is checked first because
    // first() needs a list that is not empty.
    QCOMPARE(added.size(), 1);
    QCOMPARE(added.first().outcome, PhotoAddOutcome::Stored);
}

// The text of the element with the id, up to its closing tag (no nesting
// of the same tag inside, as for the pages' <p> and <tr>).
QString ElementText(const QString &html, const QString &marker, const QString &tag)
{
    // The text starts at the marker itself, not at the element's opening bracket. With
    // data-closure="C1" and tr it runs from that attribute to the end of the row, so a match
    // cannot come from a later row.
    const qsizetype at = html.indexOf(marker);
    // A missing marker gives an empty string, on which every contains() check for some text fails.
    if (at < 0)
        return QString();
    const qsizetype end = html.indexOf(QStringLiteral("</%1>").arg(tag), at);
    return html.mid(at, end - at);
}

} // namespace

// The routes and the photo file are shared by all tests, while each test fills a fresh archive and
// passes its own context to the handlers.
class TstWebPages : public QObject
{
    Q_OBJECT

    ArchiveBackends m_backends;
    // Removed with its contents when the test object ends, so the photo file lasts through all
    // tests.
    QTemporaryDir m_files;
    TestRoutes m_routes;

    // Writes the file on the first call and returns the same one afterwards, so the bytes compared
    // later are those that were added. The inner scope closes the file before its path is handed
    // out.
    QString photoPath()
    {
        const QString path = m_files.filePath(QStringLiteral("tray1.jpg"));
        if (!QFile::exists(path)) {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(JpegBytes());
        }
        return path;
    }

    // Calls a GET route by its path; a path that was not registered throws std::out_of_range.
    Answer get(const char *path, TWebContext &context, const QList<std::pair<const char *, QString>> &params)
    {
        return Call(m_routes.gets.at(path), context, params);
    }

private slots:
    void initTestCase()
    {
        // Runs once before the first test; until then both maps are empty and every at() would
        // throw.
        AddWebPageRoutes(m_routes);
        AddWebAcceptanceRoutes(m_routes);
        QVERIFY(m_files.isValid());
    }

    void pages_data() { ArchiveBackends::AddRows(); }
    // Each page on the fixture, as its route answers it; the SQLite archive
    // read-only, as the server opens it there.
    void pages()
    {
        QFETCH(QString, backend);
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(backend, settings));
        {
            // The scope closes the archive that filled the database before the pages' own
            // connections are opened.
            TArchive archive(settings);
            FillJob(archive, photoPath());
            if (QTest::currentTestFailed())
                return;
        }
        const bool sqlite = backend == QLatin1String("sqlite");
        // Opened for both backends: on PostgreSQL the pages read through it, on SQLite it only
        // serves the test's own look at the photos.
        TArchive writable(settings);
        // Optional because only SQLite has this connection. Declared before the context that uses
        // it, so it outlives it.
        std::optional<TArchiveConnection> readOnly;
        if (sqlite)
            readOnly.emplace(TArchiveConnection::ReadOnlyLocal(settings));
        // On SQLite there is no user and no token and the last flag is true, which leaves out the
        // acceptance form. The quote in the PostgreSQL token is there to show that it is escaped
        // inside an attribute.
        TWebContext context{sqlite ? *readOnly : writable.Connection(), sqlite ? QString() : QStringLiteral("anna"),
                            sqlite ? QByteArray() : QByteArrayLiteral("tok\"en"), sqlite};

        // The jobs: 2 of the 4 splices done, 1 failing.
        const QString jobs = QString::fromUtf8(get("/", context, {}).body);
        QVERIFY2(jobs.contains(QStringLiteral("<a href=\"/job?job=J\">J</a>")), qPrintable(jobs));
        // Four splices are planned, three in C1 and one in the hostile closure. R1 and R3 complete
        // two; C1 S3 has no record and R4's 0.31 is over the limit.
        QVERIFY2(jobs.contains(QStringLiteral("2 of 4")), qPrintable(jobs));
        // Only R4 counts as failing: R2 failed too, but R3 has replaced it.
        QVERIFY2(jobs.contains(QStringLiteral("<td class=\"fail\">1</td>")), qPrintable(jobs));

        // The job: progress per closure, the exceptions, the map, the figures.
        const Answer jobAnswer = get("/job", context, {{"job", kJob}});
        QCOMPARE(jobAnswer.type, QByteArray("text/html; charset=utf-8"));
        const QString job = QString::fromUtf8(jobAnswer.body);
        // The link sits in an attribute, so its & is written &amp;. The check stops at since=
        // because the cursor after it depends on the archive.
        QVERIFY2(job.contains(QStringLiteral("<main id=\"content\" data-live=\"/changes?job=J&amp;since=")),
                 qPrintable(job));
        // Two of C1's three splices are done, 2 / 3 = 66.7 %, and nobody has accepted or rejected
        // the closure yet.
        const QString c1 = ElementText(job, QStringLiteral("data-closure=\"C1\""), QStringLiteral("tr"));
        QVERIFY2(c1.contains(QStringLiteral("2 of 3 (66.7 %)")) && c1.contains(QStringLiteral("not judged")),
                 qPrintable(c1));
        const QString exceptions = ElementText(job, QStringLiteral("id=\"exceptions\""), QStringLiteral("section"));
        QVERIFY2(exceptions.contains(QStringLiteral("closure=C1&amp;tray=1&amp;slot=3\">C1 T1 S3")), qPrintable(exceptions));
        // "not done" is C1 S3, "failing" is R4 at the hostile closure.
        QVERIFY2(exceptions.contains(QStringLiteral("not done")) && exceptions.contains(QStringLiteral("failing")),
                 qPrintable(exceptions));
        const QString map = ElementText(job, QStringLiteral("<svg id=\"map\""), QStringLiteral("svg"));
        QCOMPARE(map.count(QStringLiteral("<circle")), 2);
        // The closing quote belongs to the search, so the link must end with C1 and carry no tray
        // or slot.
        QVERIFY2(map.contains(QStringLiteral("closure=C1\"")), qPrintable(map));
        // These figures count every splice made, not only the latest at each position: Ada has R1
        // and the replaced R2, Bob has R3 and R4.
        for (const QString &who : {QStringLiteral("<td>Ada</td><td>2</td>"), QStringLiteral("<td>Bob</td><td>2</td>")})
            QVERIFY2(job.contains(who), qPrintable(who + QStringLiteral(" in\n") + job));
        QVERIFY(job.contains(QStringLiteral("/download/package?job=J")));

        // The closure: the matrix as the window draws it, its photo, its
        // acceptance, and the form only where the archive may be written.
        const QString closure = QString::fromUtf8(get("/closure", context, {{"job", kJob}, {"closure", "C1"}}).body);
        QVERIFY2(closure.contains(QStringLiteral("<table id=\"matrix\">")), qPrintable(closure));
        const QString s2 = ElementText(closure, QStringLiteral("data-position=\"T1S2\""), QStringLiteral("tr"));
        // The row shows the latest attempt: R3's loss of 0.04, its pass, two attempts, Bob as the
        // technician, and orange as the colour of fibre 2.
        for (const QString &cell : {QStringLiteral("<td>0.04</td>"), QStringLiteral("<td class=\"pass\">pass</td>"),
                                    QStringLiteral("<td>2</td>"), QStringLiteral("<td>Bob</td>"),
                                    QStringLiteral("</svg> pass</td>"), QStringLiteral("</svg> orange</td>")})
            QVERIFY2(s2.contains(cell), qPrintable(cell + QStringLiteral(" in\n") + s2));
        QVERIFY(ElementText(closure, QStringLiteral("data-position=\"T1S3\""), QStringLiteral("tr"))
                    .contains(QStringLiteral("</svg> planned</td>")));
        QVERIFY2(closure.contains(QStringLiteral("<p id=\"acceptance-state\" class=\"open\">not judged</p>")),
                 qPrintable(closure));
        // The form must be there on PostgreSQL and absent on the read-only SQLite archive.
        QCOMPARE(closure.contains(QStringLiteral("<form id=\"acceptance\"")), !sqlite);
        if (!sqlite)
            QVERIFY(closure.contains(QStringLiteral("name=\"csrf\" value=\"tok&quot;en\"")));
        // The database gives the photo its id, so the expected link is built from the id read
        // back.
        const QList<TJobPhoto> photos = ReadJobPhotos(writable.Connection(), kJob, false);
        QCOMPARE(photos.size(), 1);
        const QString thumb = QStringLiteral("/photo?job=J&amp;id=%1&amp;thumb=1").arg(photos.first().id);
        QVERIFY2(closure.contains(thumb), qPrintable(closure));

        // part=main: the main element's content only, for the live script.
        const QString part =
            QString::fromUtf8(get("/closure", context, {{"job", kJob}, {"closure", "C1"}, {"part", "main"}}).body);
        QVERIFY(!part.contains(QStringLiteral("<html")) && part.contains(QStringLiteral("<table id=\"matrix\">")));

        // The hostile name shows as text wherever it goes.
        const QString hostile = QString::fromUtf8(get("/closure", context, {{"job", kJob}, {"closure", kHostile}}).body);
        // Both the job page and the closure's own page print the name; each must hold the escaped
        // text and never the raw tag.
        for (const QString &page : {job, hostile}) {
            QVERIFY2(!page.contains(QStringLiteral("<script>alert")), qPrintable(page));
            QVERIFY(page.contains(QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt;")));
        }
        // In a link the name is percent-encoded, brackets and slash included, while the & between
        // parameters is still escaped for HTML.
        QVERIFY(hostile.contains(QStringLiteral("closure=%3Cscript%3Ealert%281%29%3C%2Fscript%3E&amp;tray=1&amp;slot=1")));

        // The position: both attempts with their parameters, newest first,
        // and the two events that placed them.
        const QString position = QString::fromUtf8(
            get("/position", context, {{"job", kJob}, {"closure", "C1"}, {"tray", "1"}, {"slot", "2"}}).body);
        const qsizetype second = position.indexOf(QStringLiteral("Attempt 2: R3"));
        const qsizetype first = position.indexOf(QStringLiteral("Attempt 1: R2"));
        // Attempts are numbered from the oldest but listed from the newest, so attempt 2 must
        // stand first. indexOf() gives -1 for missing text, and this condition fails if either
        // heading is absent.
        QVERIFY2(second > 0 && first > second, qPrintable(position));
        QCOMPARE(position.count(QStringLiteral("<th>EstimationLoss</th>")), 2);
        // The replaced attempt keeps its own parameters on the page, here R2's failing loss.
        QVERIFY(position.contains(QStringLiteral("<th>EstimationLoss</th><td>0.30</td>")));
        const QString events = ElementText(position, QStringLiteral("id=\"events\""), QStringLiteral("section"));
        // Only R2 and R3 were placed at this position; the events of R1 and R4 must not show up.
        QCOMPARE(events.count(QStringLiteral("<td>place</td>")), 2);

        // The photo: the file's bytes, and the stored thumbnail.
        const QString id = QString::number(photos.first().id);
        QFile file(photoPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const Answer full = get("/photo", context, {{"job", kJob}, {"id", id}});
        QCOMPARE(full.type, QByteArray("image/jpeg"));
        // Compared byte for byte, so the archive must return the photo as it was added, not
        // encoded again.
        QCOMPARE(full.body, file.readAll());
        const Answer small = get("/photo", context, {{"job", kJob}, {"id", id}, {"thumb", "1"}});
        // The thumbnail is made by the program, so only the two bytes that open any JPEG are
        // checked.
        QVERIFY(!small.body.isEmpty() && small.body.startsWith("\xFF\xD8"));

        // What does not exist is not found, naming it.
        const QList<std::pair<const char *, QList<std::pair<const char *, QString>>>> missing{
            {"/job", {{"job", "Nope"}}},
            {"/closure", {{"job", kJob}, {"closure", "C9"}}},
            {"/closure", {{"job", kJob}}},
            {"/position", {{"job", kJob}, {"closure", "C1"}, {"tray", "1"}, {"slot", "9"}}},
            {"/position", {{"job", kJob}, {"closure", "C1"}, {"tray", "x"}, {"slot", "1"}}},
            {"/photo", {{"job", kJob}, {"id", QString::number(photos.first().id + 1)}}},
            {"/photo", {{"job", "Nope"}, {"id", id}}}};
        // Covers an unknown job and closure, a missing closure parameter, a slot outside the plan,
        // a tray that is no number, the id after the only photo, and a real photo id asked for
        // under another job.
        for (const auto &[path, params] : missing)
            QVERIFY_THROWS_EXCEPTION(EWebNotFound, get(path, context, params));
    }

    void acceptance_data() { ArchiveBackends::AddRows(); }
    // POST /accept records the verdict as an event and sends the browser
    // back to the closure, whose page shows it; a verdict that is no word
    // of the two is refused.
    void acceptance()
    {
        QFETCH(QString, backend);
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(backend, settings));
        TArchive archive(settings);
        FillJob(archive, photoPath());
        TWebContext context{archive.Connection(), QStringLiteral("carol"), QByteArrayLiteral("t"), false};
        const TWebHandler &accept = m_routes.posts.at("/accept");

        // The comment carries a tag so that the checks below can tell stored text from displayed
        // text.
        const Answer done = Call(accept, context,
                                 {{"job", kJob}, {"closure", kHostile}, {"verdict", "rejected"}, {"comment", "R4 <b>"}});
        // 303 makes the browser fetch the closure page with GET, so reloading that page does not
        // post the verdict again.
        QCOMPARE(done.status, 303);
        // A header is not HTML: the & stays plain here, while the name is percent-encoded as in
        // the page's links.
        QCOMPARE(done.location, QByteArray("/closure?job=J&closure=%3Cscript%3Ealert%281%29%3C%2Fscript%3E"));
        const QList<TAcceptanceEvent> events = ReadAcceptanceEvents(archive.Connection(), kJob);
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first().closure, kHostile);
        QCOMPARE(events.first().verdict, AcceptanceVerdict::Rejected);
        // Stored exactly as typed; escaping happens when the page is written, as the next check
        // shows with &lt;b&gt;.
        QCOMPARE(events.first().comment, QStringLiteral("R4 <b>"));

        const QString page = QString::fromUtf8(get("/closure", context, {{"job", kJob}, {"closure", kHostile}}).body);
        const QString state = ElementText(page, QStringLiteral("id=\"acceptance-state\""), QStringLiteral("p"));
        QVERIFY2(state.contains(QStringLiteral("class=\"rejected\"")) && state.contains(QStringLiteral("R4 &lt;b&gt;")),
                 qPrintable(state));
        const QString job = QString::fromUtf8(get("/job", context, {{"job", kJob}}).body);
        // The marker is the start of the name as the attribute holds it, already escaped; the raw
        // name would not be found.
        QVERIFY2(ElementText(job, QStringLiteral("data-closure=\"&lt;script"), QStringLiteral("tr"))
                     .contains(QStringLiteral("<td class=\"rejected\">rejected")),
                 qPrintable(job));

        // The job and closure exist here, so only the word "ok" can be the reason for the refusal.
        QVERIFY_THROWS_EXCEPTION(EAppError, Call(accept, context, {{"job", kJob}, {"closure", "C1"}, {"verdict", "ok"}}));
        QVERIFY_THROWS_EXCEPTION(EWebNotFound,
                                 Call(accept, context, {{"job", "Nope"}, {"closure", "C1"}, {"verdict", "accepted"}}));
        // Still the one event from the first call: neither refused call stored anything.
        QCOMPARE(ReadAcceptanceEvents(archive.Connection(), kJob).size(), 1);
    }

    void overHttp_data() { ArchiveBackends::AddRows(); }
    // Through the server itself: the closure page under the server's
    // headers, the photo streamed from the archive after its handler
    // returned, and (on PostgreSQL, signed in) the form's verdict posted with
    // the page's token, followed to the closure page that shows it.
    void overHttp()
    {
        QFETCH(QString, backend);
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(backend, settings));
        {
            // The archive is closed again before the server opens it.
            TArchive archive(settings);
            FillJob(archive, photoPath());
        }
        const bool sqlite = backend == QLatin1String("sqlite");
        TRunningWebServer server(settings, sqlite ? nullptr : m_backends.Server());
        QVERIFY2(server.Error().isEmpty(), qPrintable(server.Error()));
        httplib::Client client = server.Client();

        const auto page = client.Get("/closure?job=J&closure=C1", server.Headers());
        QVERIFY(page);
        QCOMPARE(page->status, 200);
        const QString html = QString::fromStdString(page->body);
        QVERIFY2(html.contains(QStringLiteral("data-position=\"T1S2\"")), qPrintable(html));
        // Searches the HTML as sent, hence &amp; between the parameters; the captured digits are
        // the photo's id.
        const QRegularExpressionMatch thumb = QRegularExpression(QStringLiteral("/photo\\?job=J&amp;id=(\\d+)&amp;thumb=1")).match(html);
        QVERIFY2(thumb.hasMatch(), qPrintable(html));

        QFile file(photoPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Asks without thumb=1, so the answer must be the whole file and not the thumbnail.
        const auto photo = client.Get(("/photo?job=J&id=" + thumb.captured(1)).toStdString(), server.Headers());
        QVERIFY(photo);
        QCOMPARE(photo->status, 200);
        QCOMPARE(QByteArray::fromStdString(photo->body), file.readAll());
        const auto css = client.Get("/static/style.css", server.Headers());
        // Only the start of the type is compared, because a charset may follow it.
        QVERIFY(css && css->status == 200 && css->get_header_value("Content-Type").rfind("text/css", 0) == 0);

        // Without a form there is no token to post, so the SQLite run ends here.
        if (sqlite) {
            QVERIFY(!html.contains(QStringLiteral("id=\"acceptance\"")));
            return;
        }
        // Takes the token from the page as a browser would. It is used as it stands in the HTML,
        // so it must hold no character that HTML escapes.
        const QRegularExpressionMatch token =
            QRegularExpression(QStringLiteral("name=\"csrf\" value=\"([^\"]+)\"")).match(html);
        QVERIFY2(token.hasMatch(), qPrintable(html));
        const auto posted = client.Post("/accept", server.Headers(),
                                        httplib::Params{{"csrf", token.captured(1).toStdString()},
                                                        {"job", "J"},
                                                        {"closure", "C1"},
                                                        {"verdict", "accepted"},
                                                        {"comment", ""}});
        QVERIFY(posted);
        // The redirect itself is checked first; the request after it follows the location by hand,
        // with part=main added.
        QCOMPARE(posted->status, 303);
        QCOMPARE(posted->get_header_value("Location"), std::string("/closure?job=J&closure=C1"));
        const auto after = client.Get("/closure?job=J&closure=C1&part=main", server.Headers());
        QVERIFY(after);
        const QString state = ElementText(QString::fromStdString(after->body), QStringLiteral("id=\"acceptance-state\""),
                                          QStringLiteral("p"));
        // The posted fields hold no user name, so web_reader can only come from the login behind
        // the request's headers.
        QVERIFY2(state.contains(QStringLiteral("class=\"accepted\">accepted by web_reader")), qPrintable(state));
    }

    // A login whose role may read the job but not add to its ledger gets a
    // plain refusal, and nothing is stored.
    void acceptanceRefused()
    {
        // Has no data function and runs on PostgreSQL alone: the case needs a login with fewer
        // rights, which an SQLite file does not have.
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(QStringLiteral("postgresql"), settings));
        {
            TArchive archive(settings);
            FillJob(archive, photoPath());
        }
        // Has to come after the archive is filled, since GRANT on all tables covers only those
        // that exist at that moment. Roles belong to the whole server, not to one database, so
        // creating reader a second time on it would fail.
        const QString granted = RunPsql(*m_backends.Server(), m_backends.Server()->superuser(), settings.database,
                                        QStringLiteral("CREATE ROLE reader LOGIN PASSWORD 'pw';\n"
                                                       "GRANT USAGE ON SCHEMA public TO reader;\n"
                                                       "GRANT SELECT ON ALL TABLES IN SCHEMA public TO reader;\n"));
        QVERIFY2(granted.isEmpty(), qPrintable(granted));
        TArchiveConnection reader = TArchiveConnection::AsLogin(settings, QStringLiteral("reader"), QStringLiteral("pw"));
        TWebContext context{reader, QStringLiteral("reader"), QByteArrayLiteral("t"), false};
        // The form still appears, because the context is not marked read-only; the missing right
        // shows only when the verdict is posted.
        QVERIFY(get("/closure", context, {{"job", kJob}, {"closure", "C1"}}).body.contains("id=\"acceptance\""));

        const Answer refused = Call(m_routes.posts.at("/accept"), context,
                                    {{"job", kJob}, {"closure", "C1"}, {"verdict", "accepted"}});
        // The handler answers the refusal itself instead of throwing, so status and text can be
        // read from the response.
        QCOMPARE(refused.status, 403);
        QVERIFY2(refused.body.contains("Your login may not record acceptance."), refused.body.constData());
        // Looks through the archive's usual connection rather than the reader's, so an empty list
        // does not depend on what that login may see.
        TArchive archive(settings);
        QVERIFY(ReadAcceptanceEvents(archive.Connection(), kJob).isEmpty());
    }
};

QTEST_MAIN(TstWebPages)
#include "tst_webpages.moc"
