// The pure rules of jobs, each a table: the "next slot" sequence (tray
// full, positions passed over, no plan), what a ledger of placements adds
// up to (moves, unplacing, undo), the status of a position (attempts in and
// out of date order) and a splice judged by the stricter of its record's
// limits and the job's; and the placing rule (new against already placed,
// a fail spliced again at once, the end of the plan, passed positions,
// another job's records, positions the plan does not hold, attribution).
#include "JobLedger.h"
#include "JobPlacer.h"
#include "JobSequence.h"

#include <QtTest>

// Qt Test keeps table cells as QVariant, so a type of the project used as a column with addColumn
// and QFETCH must be known to the meta-type system. The macro has to stand at global scope, which
// is why these lines come before the anonymous namespace.
Q_DECLARE_METATYPE(TPlacementPoint)
Q_DECLARE_METATYPE(TJobDefinition)
Q_DECLARE_METATYPE(TAcceptanceLimit)
Q_DECLARE_METATYPE(SpliceResult)
Q_DECLARE_METATYPE(LimitFrom)
Q_DECLARE_METATYPE(TPlacingRules)

namespace {

// Left out, the fibres are an empty pair. The tables use that for an operator who gave only a
// position.
TPlacementPoint Point(const QString &closure, int tray, int slot, const TFibrePair &fibres = {})
{
    return {{closure, tray, slot}, fibres};
}

// The two names are fixed and only the numbers vary, so expected texts read like "K1:5 > K2:7".
TFibrePair Fibres(int a, int b)
{
    return {QStringLiteral("K1"), a, QStringLiteral("K2"), b};
}

// The second fibre is the first plus 100, so fibre 5 gives "K1:5 > K2:105". An expected text thus
// shows whether its fibres came from a plan row or were counted on from the ones given, as in
// "K1:6 > K2:8".
TPlanRow Row(const QString &closure, int tray, int slot, int fibre, PlanType type = PlanType::Splice)
{
    return {{closure, tray, slot}, Fibres(fibre, fibre + 100), type};
}

TJobDefinition Job(const QList<TPlanRow> &plan, const QList<TJobClosure> &closures = {})
{
    TJobDefinition job;
    job.name = QStringLiteral("J");
    job.plan = plan;
    job.closures = closures;
    // Rows may be listed in any order by a test. Sort first and index last, so that the index is
    // built over the final plan and closures; a row added after this would need both again.
    SortByPosition(job.plan);
    job.Index();
    return job;
}

QString Text(const TPlacementPoint &p)
{
    // With an empty fibre pair the separating blank stays at the end, which is why some expected
    // texts look like "C1 T3 S5 " with a trailing blank.
    return p.position.Text() + QLatin1Char(' ') + p.fibres.Text();
}

// A ledger in a line: "place R1 C1/1/1", "move R1 C1/1/2", "unplace R1",
// "undo b2"; each event is its own action ("b" + its number, from 1)
// unless ending in "@bN".
QList<TJobEvent> Ledger(const QStringList &lines)
{
    QList<TJobEvent> events;
    int n = 0;
    for (const QString &line : lines) {
        QStringList words = line.split(QLatin1Char(' '));
        TJobEvent e;
        // The number goes up for every line, also for those that then take a name from "@". After
        // two lines marked "@s" the third is still "b3", so "undo bN" can be read off the position
        // in the list.
        e.batch = "b" + QByteArray::number(++n);
        if (words.last().startsWith(QLatin1Char('@')))
            e.batch = words.takeLast().mid(1).toLatin1();
        // The first word must be one JobEventKindOf knows: its result is dereferenced without a
        // check.
        e.kind = *JobEventKindOf(words.at(0));
        // Times follow the order of the lines, 1, 2, 3 and so on, so no two events of one ledger
        // share a time.
        e.atMs = n;
        if (e.kind == JobEventKind::Undo) {
            // An undo carries the action it takes back in the batch field, replacing its own
            // number. It names no record and no point.
            e.batch = words.at(1).toLatin1();
        } else {
            e.record.key = words.at(1).toLatin1();
            // "unplace R1" has only two words, so its point stays as default constructed. "place"
            // and "move" give closure/tray/slot as the third.
            if (words.size() > 2) {
                const QStringList at = words.at(2).split(QLatin1Char('/'));
                e.point = Point(at.at(0), at.at(1).toInt(), at.at(2).toInt());
            }
        }
        events.append(e);
    }
    return events;
}

// Fills just what ordering and status need: the verdict, the record's own date (nullopt for an
// undated one) and the time of placing, which settles ties between equal dates.
TAttempt Attempt(SpliceResult result, std::optional<qint64> recordTimeMs, qint64 placedAtMs = 0)
{
    TAttempt a;
    a.judgement.Result = result;
    a.recordTimeMs = recordTimeMs;
    a.placement.atMs = placedAtMs;
    return a;
}


// The job the placing rule is tried on: C1 T1 S1-S6 to splice but S3
// (express); R0 passed at S2, F0 failed at S5; X is placed in "J-Other".
TJobDefinition PlacingJob()
{
    // The C2 row is there to show that placing stops at the end of C1 although the plan goes on
    // elsewhere.
    return Job({Row("C1", 1, 1, 1), Row("C1", 1, 2, 2), Row("C1", 1, 3, 3, PlanType::Express), Row("C1", 1, 4, 4),
                Row("C1", 1, 5, 5), Row("C1", 1, 6, 6), Row("C2", 1, 1, 1)});
}

TPlacingState PlacingState()
{
    // A record already in the job takes two entries that must agree: held says where the record
    // lies and who made it, status how that position stands. Changing one alone would describe a
    // job that contradicts itself.
    TPlacingState state;
    state.held.insert("R0", {{"C1", 1, 2}, QStringLiteral("ann"), QStringLiteral("SP-1")});
    state.status.insert({"C1", 1, 2}, PositionStatus::Pass);
    state.held.insert("F0", {{"C1", 1, 5}, QStringLiteral("ann"), QStringLiteral("SP-1")});
    state.status.insert({"C1", 1, 5}, PositionStatus::Fail);
    state.otherJobs.insert("X", QStringLiteral("J-Other"));
    return state;
}

// The defaults are the strict case: stay on a fail, nothing outside the plan, no splicing over a
// pass. Technician and splicer differ on purpose from those in PlacingState, so a test can tell
// whether an event was attributed to the run or kept the record's own.
TPlacingRules Rules(AdvanceRule advance = AdvanceRule::OnPass, bool extra = false, bool resplice = false)
{
    TPlacingRules rules;
    rules.advance = advance;
    rules.extra = extra;
    rules.resplice = resplice;
    rules.technician = QStringLiteral("bob");
    rules.splicer = QStringLiteral("SP-2");
    return rules;
}

// "R1@C1 T1 S1", "R2@C1 T1 S1 again", "R0 already@C1 T1 S2", "X in J-Other",
// "R9 not placed"; a record "R1:fail" is judged failed.
QStringList PlaceAll(TJobPlacer &placer, const QStringList &records, JobEventKind kind = JobEventKind::Place)
{
    QStringList got;
    for (const QString &given : records) {
        // The key is what stands before the colon: "R1:fail" is record R1 judged Fail, and plain
        // "R1" counts as Pass.
        const QString key = given.section(QLatin1Char(':'), 0, 0);
        const SpliceResult judged = given.endsWith(QLatin1String(":fail")) ? SpliceResult::Fail : SpliceResult::Pass;
        TJobRecordRef record;
        record.key = key.toLatin1();
        record.name = record.key;
        // All records go through the same placer, so each result depends on the ones before it: a
        // pass moves the position on, and a fail may hold it.
        const TPlaceResult r = placer.Place(record, judged, "batch", kind);
        switch (r.outcome) {
        case PlaceOutcome::Placed:
            // The event is dereferenced in this case alone; the other outcomes are told from
            // heldAt, otherJob or the key.
            got << key + QLatin1Char('@') + r.event->point.position.Text() + (r.again ? QStringLiteral(" again") : QString());
            break;
        case PlaceOutcome::AlreadyPlaced:
            got << key + QStringLiteral(" already@") + r.heldAt.Text();
            break;
        case PlaceOutcome::OtherJob:
            got << key + QStringLiteral(" in ") + r.otherJob;
            break;
        case PlaceOutcome::NoPosition:
            got << key + QStringLiteral(" not placed");
            break;
        }
    }
    return got;
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table for
// the slot without that ending, which then runs once per row and reads the row with QFETCH. The
// column names given to addColumn must therefore match the variable names in QFETCH, and the cell
// types must match the declared ones exactly.
class TstJobRules : public QObject
{
    Q_OBJECT
private slots:
    void nextSlot_data()
    {
        QTest::addColumn<TJobDefinition>("job");
        QTest::addColumn<TPlacementPoint>("from");
        QTest::addColumn<QString>("next");
        // Neither plan nor closures: the next slot comes from counting alone, and a tray the job
        // does not describe is full at 12.
        const TJobDefinition none = Job({});
        // Each side counts on by itself: 5 and 7 become 6 and 8.
        QTest::newRow("no plan: the next slot, the next fibres")
            << none << Point("C1", 1, 5, Fibres(5, 7)) << "C1 T1 S6 K1:6 > K2:8";
        QTest::newRow("no plan: a full tray goes on in the next")
            << none << Point("C1", 1, 12, Fibres(12, 12)) << "C1 T2 S1 K1:13 > K2:13";
        // The same start as the row above, but the job describes tray 1 of C1 with 24 slots, so
        // slot 12 is followed by 13 and not by the next tray.
        QTest::newRow("no plan: a tray of 24 is full at 24")
            << Job({}, {TJobClosure{"C1", {}, {TJobTray{1, 24}}}}) << Point("C1", 1, 12, Fibres(12, 12))
            << "C1 T1 S13 K1:13 > K2:13";
        QTest::newRow("no plan: no fibres given, none taken")
            << none << Point("C1", 3, 4) << "C1 T3 S5 ";
        // One plan with every kind of step: unspliced types at S2 to S4, a gap from S6 to S11, a
        // second tray, a spare as its last row, and two more closures that must not be entered
        // from C1.
        const TJobDefinition typed = Job({Row("C1", 1, 1, 1), Row("C1", 1, 2, 2, PlanType::Express),
                                          Row("C1", 1, 3, 3, PlanType::Spare), Row("C1", 1, 4, 4, PlanType::Dead),
                                          Row("C1", 1, 5, 5), Row("C1", 1, 12, 12), Row("C1", 2, 1, 13),
                                          Row("C1", 2, 3, 15), Row("C1", 2, 4, 16, PlanType::Spare),
                                          Row("C2", 1, 1, 1), Row("C10", 1, 1, 1)});
        QTest::newRow("plan: express, spare and dead passed over")
            << typed << Point("C1", 1, 1) << "C1 T1 S5 K1:5 > K2:105";
        // S6 to S11 have no rows, so the step from S5 lands on S12. Its fibres are those of the
        // row, not 6 counted on from 5.
        QTest::newRow("plan: slots it leaves out passed over")
            << typed << Point("C1", 1, 5) << "C1 T1 S12 K1:12 > K2:112";
        QTest::newRow("plan: a full tray goes on in the next")
            << typed << Point("C1", 1, 12) << "C1 T2 S1 K1:13 > K2:113";
        // The given fibres 40 and 40 are dropped, not counted on to 41, because the slot reached
        // has a row of its own.
        QTest::newRow("plan: from a slot it has no row for")
            << typed << Point("C1", 1, 7, Fibres(40, 40)) << "C1 T1 S12 K1:12 > K2:112";
        // After T2 S3 only a spare row is left, at S4. The answer is the first slot without a row,
        // S5, and its fibres are empty because none were given and no row supplies any.
        QTest::newRow("plan: past its last splice, the next slot it says nothing of")
            << typed << Point("C1", 2, 3) << "C1 T2 S5 ";
        // C2 has a single row, at S1. The next slot is S2 of the same closure, not the first row
        // of C10.
        QTest::newRow("plan: never into the next closure")
            << typed << Point("C2", 1, 1) << "C2 T1 S2 ";
        QTest::newRow("plan: closures in the order people count")
            << typed << Point("C2", 1, 12) << "C2 T2 S1 ";
    }
    void nextSlot()
    {
        QFETCH(TJobDefinition, job);
        QFETCH(TPlacementPoint, from);
        QFETCH(QString, next);
        // Compared as text, so position and fibres are checked together and a failure prints both
        // readably.
        QCOMPARE(Text(NextPlacementPoint(job, from)), next);
    }

    // The placing rule, record by record, over what the job holds.
    void placingRule_data()
    {
        // The start is written "closure/tray/slot" and split in the test. Where it is refused,
        // placed holds the single refusal text and next stays empty, since the test ends before
        // reading it.
        QTest::addColumn<TPlacingRules>("rules");
        QTest::addColumn<QString>("start"); // "C1/1/1"
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QStringList>("placed"); // or "refused: ..." for the start
        QTest::addColumn<QString>("next");
        const TPlacingRules onPass = Rules();
        // R1 takes S1. S2 has passed and S3 is express, so S4 is next. R0 and F0 are already held
        // and use up no position, so R2 gets S4. S5 is next although F0 lies there, because a
        // failed position still needs a splice.
        QTest::newRow("new against already placed: only the new placed, passed and express slots passed over")
            << onPass << "C1/1/1" << QStringList{"R1", "R0", "F0", "R2"}
            << QStringList{"R1@C1 T1 S1", "R0 already@C1 T1 S2", "F0 already@C1 T1 S5", "R2@C1 T1 S4"}
            << "the next record goes to C1 T1 S5";
        // Under OnPass the position moves only after a pass: R1 and R2 fail at S1, R3 passes
        // there, and only then does R4 go on to S4.
        QTest::newRow("a fail, then its re-splice at the same position")
            << onPass << "C1/1/1" << QStringList{"R1:fail", "R2:fail", "R3", "R4"}
            << QStringList{"R1@C1 T1 S1", "R2@C1 T1 S1 again", "R3@C1 T1 S1 again", "R4@C1 T1 S4"}
            << "the next record goes to C1 T1 S5";
        // The same kind of fail, but with Always R2 goes to S4 and S1 is left failed.
        QTest::newRow("advance always: a fail moves on too")
            << Rules(AdvanceRule::Always) << "C1/1/1" << QStringList{"R1:fail", "R2"}
            << QStringList{"R1@C1 T1 S1", "R2@C1 T1 S4"} << "the next record goes to C1 T1 S5";
        // R2 lands on S5, where F0 failed before the run, and is not marked "again": the mark is
        // for a position used earlier in this run. After S6 nothing in C1 needs a splice, so R4
        // gets no position, though C2 still has a planned one.
        QTest::newRow("a failed position still needs a splice; the end of the plan places no more")
            << onPass << "C1/1/4" << QStringList{"R1", "R2", "R3", "R4"}
            << QStringList{"R1@C1 T1 S4", "R2@C1 T1 S5", "R3@C1 T1 S6", "R4 not placed"}
            << "no position is left in C1 that needs a splice";
        // S7 has no row. With extra the placer counts on from S6 instead of stopping.
        QTest::newRow("past the plan's end only with extra")
            << Rules(AdvanceRule::OnPass, true) << "C1/1/6" << QStringList{"R1", "R2"}
            << QStringList{"R1@C1 T1 S6", "R2@C1 T1 S7"} << "the next record goes to C1 T1 S8";
        // A refused record uses up no position: R1 still gets S1.
        QTest::newRow("another job's record is refused, naming it")
            << onPass << "C1/1/1" << QStringList{"X", "R1"} << QStringList{"X in J-Other", "R1@C1 T1 S1"}
            << "the next record goes to C1 T1 S4";
        QTest::newRow("a passed position needs resplice")
            << onPass << "C1/1/2" << QStringList{"R1"} << QStringList{"refused: resplice"} << "";
        // The permission opens the starting position S2. From there the run goes on as usual, over
        // the express S3 to S4.
        QTest::newRow("a passed position with resplice, then on to the next that needs one")
            << Rules(AdvanceRule::OnPass, false, true) << "C1/1/2" << QStringList{"R1"}
            << QStringList{"R1@C1 T1 S2"} << "the next record goes to C1 T1 S4";
        QTest::newRow("a closure the plan does not hold needs extra")
            << onPass << "C9/1/1" << QStringList{"R1"} << QStringList{"refused: extra"} << "";
        QTest::newRow("a tray the plan does not hold needs extra")
            << onPass << "C1/4/1" << QStringList{"R1"} << QStringList{"refused: extra"} << "";
        // Having a row is not enough: the row must be one to splice, so S3 is treated like a
        // position outside the plan.
        QTest::newRow("an express position needs extra")
            << onPass << "C1/1/3" << QStringList{"R1"} << QStringList{"refused: extra"} << "";
        QTest::newRow("a closure the plan does not hold, with extra")
            << Rules(AdvanceRule::OnPass, true) << "C9/1/1" << QStringList{"R1", "R2"}
            << QStringList{"R1@C9 T1 S1", "R2@C9 T1 S2"} << "the next record goes to C9 T1 S3";
    }
    void placingRule()
    {
        QFETCH(TPlacingRules, rules);
        QFETCH(QString, start);
        QFETCH(QStringList, records);
        QFETCH(QStringList, placed);
        QFETCH(QString, next);
        const TJobDefinition job = PlacingJob();
        const QStringList at = start.split(QLatin1Char('/'));
        TJobPlacer placer;
        // Start is where a bad starting position is refused, before any record is placed. The
        // refusal is compared with the same column as the placements, so a row that expects
        // placements fails if it is refused, and one that expects a refusal fails if it is not.
        try {
            placer.Start(job, PlacementPointAt(job, {at.at(0), at.at(1).toInt(), at.at(2).toInt()}), PlacingState(),
                         rules);
        } catch (const EPlacementRefused &refused) {
            QCOMPARE(QStringList{refused.NeedsWhat() == EPlacementRefused::Needs::Extra ? "refused: extra"
                                                                                       : "refused: resplice"},
                     placed);
            return;
        }
        QCOMPARE(PlaceAll(placer, records), placed);
        // Read after the placements, as the text tells where the run stands now, or why it can go
        // no further.
        QCOMPARE(placer.NextText(), next);
    }

    // What a run says; who is named in each event (a move keeps the
    // record's technician and splicer); an undone placement forgotten.
    void placingTallyAndAttribution()
    {
        // The run: R1 goes to S1, R0 is already placed, X belongs to another job, R2 goes to S4,
        // R3 fails at S5, R4 is spliced there again, and R5 goes to S6. That makes five placements
        // on four positions.
        const TJobDefinition job = PlacingJob();
        TJobPlacer placer;
        placer.Start(job, PlacementPointAt(job, {"C1", 1, 1}), PlacingState(), Rules());
        TPlacingTally tally;
        for (const char *key : {"R1", "R0", "X", "R2", "R3", "R4", "R5"}) {
            TJobRecordRef record;
            record.key = key;
            const TPlaceResult r =
                placer.Place(record, record.key == "R3" ? SpliceResult::Fail : SpliceResult::Pass, "b");
            if (r.event) {
                QCOMPARE(r.event->technician, QStringLiteral("bob"));
                QCOMPARE(r.event->splicer, QStringLiteral("SP-2"));
            }
            tally.Add(r);
        }
        // The reason is handed over before the text is asked for. Here the plan is used up after
        // S6, but no record was left without a position, so the text does not mention it.
        tally.SetNoPositionReason(placer.NoPositionReason());
        // Neighbouring slots are joined, S4 and S5 to "S4-S5", while a re-splice is listed on its
        // own and still counts towards the five.
        QCOMPARE(tally.Text(), QStringLiteral("placed 5: C1 T1 S1, C1 T1 S4-S5, C1 T1 S5 again (re-splice), C1 T1 S6; "
                                              "1 already placed, left where it was; 1 placed in another job (J-Other), "
                                              "not placed here"));

        // A move: the record's own technician and splicer stay.
        TJobPlacer mover;
        mover.Start(job, PlacementPointAt(job, {"C1", 1, 4}), PlacingState(), Rules());
        TJobRecordRef r0;
        r0.key = "R0";
        // Under the default kind, R0 would be reported as already placed at S2. The kind Move is
        // what lets a held record take the current position, S4.
        const TPlaceResult moved = mover.Place(r0, SpliceResult::Pass, "b", JobEventKind::Move);
        QVERIFY(moved.event);
        QCOMPARE(moved.event->kind, JobEventKind::Move);
        QCOMPARE(moved.event->point.position.Text(), QStringLiteral("C1 T1 S4"));
        QCOMPARE(moved.event->technician, QStringLiteral("ann"));
        QCOMPARE(moved.event->splicer, QStringLiteral("SP-1"));
        // Moved away, S2 needs a splice again; undone, R0 is new again.
        QVERIFY(mover.State().NeedsSplice({"C1", 1, 2}));
        mover.Forget({"R0"});
        // Two positions could take R0, the vacated S2 and the failed S5. The run stood at S5 after
        // the move to S4, and it does not turn back for S2.
        QCOMPARE(PlaceAll(mover, {"R0"}), QStringList{"R0@C1 T1 S5"});
    }

    // The operator's position takes the plan's fibres where it has a row,
    // else those given; and placing moves it on.
    void placementPoint()
    {
        // S2 is left out of the plan on purpose. At S1 the row's fibres win over the given 9 and
        // 9; at S2 there is no row, so the given ones stay.
        const TJobDefinition job = Job({Row("C1", 1, 1, 1), Row("C1", 1, 3, 3)});
        QCOMPARE(Text(PlacementPointAt(job, {"C1", 1, 1}, Fibres(9, 9))), QStringLiteral("C1 T1 S1 K1:1 > K2:101"));
        QCOMPARE(Text(PlacementPointAt(job, {"C1", 1, 2}, Fibres(9, 9))), QStringLiteral("C1 T1 S2 K1:9 > K2:9"));
        const QHash<QString, int> ranks = NameRanks({"C10", "C2", "c2", "C02", "B9"});
        QStringList ranked = ranks.keys();
        // The hash has no fixed order, so its keys are sorted by rank. The expected list holds
        // only if the ranks are all different; equal ranks would let the hash order show through.
        std::sort(ranked.begin(), ranked.end(), [&](const QString &a, const QString &b) { return ranks[a] < ranks[b]; });
        // Numbers are compared by value, so C2 comes before C10. C02 and C2 have the same value
        // but keep separate ranks, and lower-case c2 is a name of its own after the upper-case
        // ones.
        QCOMPARE(ranked, (QStringList{"B9", "C02", "C2", "C10", "c2"}));
    }

    void ledger_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("placed"); // "R1@C1 T1 S1", in the order last placed
        QTest::newRow("placed") << QStringList{"place R1 C1/1/1", "place R2 C1/1/2"}
                                << QStringList{"R1@C1 T1 S1", "R2@C1 T1 S2"};
        // A move also changes the order: R1 was placed first but comes last here, since the list
        // follows the latest event of each record.
        QTest::newRow("moved: where it went last")
            << QStringList{"place R1 C1/1/1", "place R2 C1/1/2", "move R1 C2/1/1"}
            << QStringList{"R2@C1 T1 S2", "R1@C2 T1 S1"};
        QTest::newRow("placed again: as a move") << QStringList{"place R1 C1/1/1", "place R1 C1/1/5"}
                                                 << QStringList{"R1@C1 T1 S5"};
        QTest::newRow("unplaced") << QStringList{"place R1 C1/1/1", "place R2 C1/1/2", "unplace R1"}
                                  << QStringList{"R2@C1 T1 S2"};
        QTest::newRow("unplaced, then placed again")
            << QStringList{"place R1 C1/1/1", "unplace R1", "place R1 C1/1/3"} << QStringList{"R1@C1 T1 S3"};
        // "b2" is the second line, the placement of R2.
        QTest::newRow("undo of a placement") << QStringList{"place R1 C1/1/1", "place R2 C1/1/2", "undo b2"}
                                             << QStringList{"R1@C1 T1 S1"};
        // An undone event counts as if it had not happened, so the earlier placement at C1/1/1
        // holds again.
        QTest::newRow("undo of a move: back where it was")
            << QStringList{"place R1 C1/1/1", "move R1 C1/2/1", "undo b2"} << QStringList{"R1@C1 T1 S1"};
        QTest::newRow("undo of an unplace") << QStringList{"place R1 C1/1/1", "unplace R1", "undo b2"}
                                            << QStringList{"R1@C1 T1 S1"};
        // Both "@s" lines form one action and go together. R3 has its own batch, b3, and stays.
        QTest::newRow("undo of a whole action")
            << QStringList{"place R1 C1/1/1 @s", "place R2 C1/1/2 @s", "place R3 C1/1/3", "undo s"}
            << QStringList{"R3@C1 T1 S3"};
        QTest::newRow("undo that arrived before what it undoes")
            << QStringList{"undo b3", "place R1 C1/1/1", "place R2 C1/1/2"} << QStringList{"R1@C1 T1 S1"};
    }
    void ledger()
    {
        QFETCH(QStringList, events);
        QFETCH(QStringList, placed);
        QStringList got;
        // The order is compared too, so CurrentPlacements must return the placements by when each
        // was last placed.
        for (const TPlacement &p : CurrentPlacements(Ledger(events)))
            got << QString::fromLatin1(p.record.key) + QLatin1Char('@') + p.point.position.Text();
        QCOMPARE(got, placed);
    }

    void status_data()
    {
        // The plan type travels as an int so that -1 can stand for "no row", which the enum has no
        // value for.
        QTest::addColumn<int>("planType"); // -1: no row at the position
        QTest::addColumn<bool>("jobHasPlan");
        QTest::addColumn<QList<TAttempt>>("attempts"); // in the order placed
        QTest::addColumn<QString>("status");
        using R = SpliceResult;
        const int splice = int(PlanType::Splice), express = int(PlanType::Express), none = -1;
        const QList<TAttempt> nothing;
        QTest::newRow("nothing placed yet") << splice << true << nothing << "planned";
        QTest::newRow("express, nothing placed") << express << true << nothing << "express";
        QTest::newRow("spare, nothing placed") << int(PlanType::Spare) << true << nothing << "spare";
        QTest::newRow("dead, nothing placed") << int(PlanType::Dead) << true << nothing << "dead";
        QTest::newRow("one passing") << splice << true << QList<TAttempt>{Attempt(R::Pass, 10)} << "pass";
        QTest::newRow("one failing") << splice << true << QList<TAttempt>{Attempt(R::Fail, 10)} << "fail";
        QTest::newRow("one that cannot be judged") << splice << true << QList<TAttempt>{Attempt(R::Unknown, 10)}
                                                   << "unknown";
        // The later record date decides, not the worst verdict: the pass at 20 replaces the fail
        // at 10.
        QTest::newRow("re-spliced: the newer record decides")
            << splice << true << QList<TAttempt>{Attempt(R::Fail, 10), Attempt(R::Pass, 20)} << "pass";
        // The fail was placed later, at 2 against 1, but its record is older, 10 against 20. The
        // date of the record comes before the time of placing.
        QTest::newRow("placed out of date order: still the newer record")
            << splice << true << QList<TAttempt>{Attempt(R::Pass, 20, 1), Attempt(R::Fail, 10, 2)} << "pass";
        QTest::newRow("an undated record counts as the oldest")
            << splice << true << QList<TAttempt>{Attempt(R::Pass, 20, 1), Attempt(R::Fail, std::nullopt, 2)}
            << "pass";
        // Both records are dated 20, so the time of placing breaks the tie and the fail placed at
        // 2 wins.
        QTest::newRow("same date-time: the one placed later")
            << splice << true << QList<TAttempt>{Attempt(R::Pass, 20, 1), Attempt(R::Fail, 20, 2)} << "fail";
        // With a plan but no row, the verdict is not shown: even a pass reads "extra".
        QTest::newRow("placed where the plan has no row") << none << true << QList<TAttempt>{Attempt(R::Pass, 1)}
                                                          << "extra";
        QTest::newRow("placed on an express position") << express << true << QList<TAttempt>{Attempt(R::Pass, 1)}
                                                       << "extra";
        // The same missing row, but the job has no plan for the record to be outside of, so the
        // attempt is judged as usual.
        QTest::newRow("job without a plan: judged") << none << false << QList<TAttempt>{Attempt(R::Fail, 1)}
                                                    << "fail";
    }
    void status()
    {
        QFETCH(int, planType);
        QFETCH(bool, jobHasPlan);
        QFETCH(QList<TAttempt>, attempts);
        QFETCH(QString, status);
        // For -1 the row is built with type 0 only to keep the cast in range; StatusOf then gets a
        // null pointer and does not see the row.
        const TPlanRow row = Row("C1", 1, 1, 1, PlanType(qMax(0, planType)));
        // StatusOf is given the attempts newest first, so the sort must come before it. The rows
        // list them in the order placed, which is not always by date.
        SortAttemptsNewestFirst(attempts);
        QCOMPARE(PositionStatusText(StatusOf(planType < 0 ? nullptr : &row, jobHasPlan, attempts)), status);
    }

    // Positions of the plan and of placements, in order, with counts per
    // closure and the filters of the status view.
    void positionsAndCounts()
    {
        const TJobDefinition job = Job({Row("C2", 1, 1, 1), Row("C2", 1, 2, 2), Row("C10", 1, 1, 1),
                                        Row("C10", 1, 2, 2, PlanType::Spare)});
        // No fibres are set on this attempt, yet the expected line shows K1:2 > K2:102: where the
        // plan has a row, its fibres are shown. The stray one has no row and shows its own 7 and
        // 7.
        TAttempt failing = Attempt(SpliceResult::Fail, 1);
        failing.placement.point = Point("C2", 1, 2);
        TAttempt stray = Attempt(SpliceResult::Pass, 1);
        stray.placement.point = Point("C10", 3, 1, Fibres(7, 7));
        // The attempts are passed in the wrong order on purpose; the result must follow the
        // position, with C2 before C10.
        const QList<TPositionState> states = PositionStates(job, {stray, failing});
        QStringList got;
        for (const TPositionState &s : states)
            got << s.position.Text() + QLatin1Char(' ') + PositionStatusText(s.status) + QLatin1Char(' ') + s.fibres.Text();
        QCOMPARE(got, (QStringList{"C2 T1 S1 planned K1:1 > K2:101", "C2 T1 S2 fail K1:2 > K2:102",
                                   "C10 T1 S1 planned K1:1 > K2:101", "C10 T1 S2 spare K1:2 > K2:102",
                                   "C10 T3 S1 extra K1:7 > K2:7"}));
        // Two plan rows of C10 and the stray placement; the closure name limits both sources.
        QCOMPARE(PositionStates(job, {stray, failing}, "C10").size(), 3);
        TStatusCounts total;
        // Returns one entry per closure, in the order of the states, and fills the sum over all of
        // them through the pointer: 2 positions in C2 and 3 in C10 make 5.
        const QList<TClosureCounts> counts = CountsByClosure(states, &total);
        QCOMPARE(counts.size(), 2);
        QCOMPARE(counts.at(0).closure, QStringLiteral("C2"));
        QCOMPARE(counts.at(0).counts.Of(PositionStatus::Fail), 1);
        QCOMPARE(counts.at(1).counts.Of(PositionStatus::Planned), 1);
        QCOMPARE(total.positions, 5);
        QCOMPARE(total.Of(PositionStatus::Extra), 1);
        // Rework takes in a splice that could not be judged but not one still to be made. Missing
        // is the reverse for planned positions and leaves out express ones, which need no splice.
        QVERIFY(StatusFilterMatches(StatusFilter::Rework, PositionStatus::Unknown));
        QVERIFY(!StatusFilterMatches(StatusFilter::Rework, PositionStatus::Planned));
        QVERIFY(StatusFilterMatches(StatusFilter::Missing, PositionStatus::Planned));
        QVERIFY(!StatusFilterMatches(StatusFilter::Missing, PositionStatus::Express));
    }

    void judgedByStricterLimit_data()
    {
        // Loss and threshold are bytes because the record holds its values as text; an empty one
        // stands for a value the record lacks. In the job's limit the first number is the loss and
        // the second the cleave angle.
        QTest::addColumn<QByteArray>("loss");
        QTest::addColumn<QByteArray>("threshold");
        QTest::addColumn<TAcceptanceLimit>("job");
        QTest::addColumn<SpliceResult>("result");
        QTest::addColumn<LimitFrom>("lossLimitFrom");
        QTest::addColumn<QString>("reason");
        const TAcceptanceLimit none;
        QTest::newRow("no job limit: the record's") << QByteArray("0.08") << QByteArray("0.10") << none
                                                    << SpliceResult::Pass << LimitFrom::Record << "Within every limit";
        // 0.08 is within the record's 0.10 but above the job's 0.05. The stricter limit decides,
        // and the reason names whose it was.
        QTest::newRow("job stricter: fails by the job's")
            << QByteArray("0.08") << QByteArray("0.10") << TAcceptanceLimit{0.05, {}} << SpliceResult::Fail
            << LimitFrom::Job << "EstimationLoss 0.08 > the job's limit 0.05";
        QTest::newRow("job looser: fails by the record's")
            << QByteArray("0.15") << QByteArray("0.10") << TAcceptanceLimit{0.20, {}} << SpliceResult::Fail
            << LimitFrom::Record << "EstimationLoss 0.15 > LossThreshold 0.1";
        // Two rules in one row: on a tie the limit is credited to the record, and a loss equal to
        // the limit passes, as only a greater one fails.
        QTest::newRow("equal limits: the record's, and equal passes")
            << QByteArray("0.10") << QByteArray("0.10") << TAcceptanceLimit{0.10, {}} << SpliceResult::Pass
            << LimitFrom::Record << "Within every limit";
        QTest::newRow("no threshold in the record: the job's judges")
            << QByteArray("0.12") << QByteArray() << TAcceptanceLimit{0.10, {}} << SpliceResult::Fail
            << LimitFrom::Job << "EstimationLoss 0.12 > the job's limit 0.1";
        // With no limit on either side the loss cannot be judged, so the result is Unknown and not
        // Pass, however small the loss.
        QTest::newRow("no threshold and no job limit") << QByteArray("0.02") << QByteArray() << none
                                                       << SpliceResult::Unknown << LimitFrom::None
                                                       << "Not a number or missing: LossThreshold";
        // Only the right angle, 0.6, exceeds 0.55; the left is 0.5. The loss is fine and its limit
        // is still the record's, so lossLimitFrom says Record although the job's limit caused the
        // fail.
        QTest::newRow("the job's cleave angle")
            << QByteArray("0.02") << QByteArray("0.10") << TAcceptanceLimit{{}, 0.55} << SpliceResult::Fail
            << LimitFrom::Record << "RightFiberCleaveAngle 0.6 > the job's limit 0.55";
    }
    void judgedByStricterLimit()
    {
        QFETCH(QByteArray, loss);
        QFETCH(QByteArray, threshold);
        QFETCH(TAcceptanceLimit, job);
        QFETCH(SpliceResult, result);
        QFETCH(LimitFrom, lossLimitFrom);
        QFETCH(QString, reason);
        TCdtInfo record;
        record.EstimationLoss = loss;
        record.LossThreshold = threshold;
        // Both angles are well under the record's 1.0, so the cleave check cannot fail unless the
        // job sets a stricter one, and the other rows rest on the loss alone.
        record.LeftFiberCleaveAngle = "0.5";
        record.RightFiberCleaveAngle = "0.6";
        record.CleaveAngleThreshold = "1.0";
        const TSpliceJudgement j = JudgeSplice(record, job);
        QCOMPARE(j.Result, result);
        QCOMPARE(j.LossLimitFrom, lossLimitFrom);
        QCOMPARE(JudgementReason(j), reason);
        // Without a job, exactly the record's own judgement.
        QCOMPARE(JudgeSplice(record, {}).Result, JudgeSplice(record).Result);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include has to follow
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstJobRules)
#include "tst_jobrules.moc"
