/*
 * Turns what a trace file says of itself into a tie to the job, and works out which of the job's
 * traces count. TieFromLabels finds the cable first, because the fibre is checked against that
 * cable's count and TDirectionRule looks up that cable's A end; WithHandTie then lays the
 * operator's parts over the result, and CheckTie tests a tie against the job. TraceStandings reads
 * only the finished ties, and DecidingTraces filters by its answer. Place and cable names from a
 * file are compared loosely, while names already taken from the job are compared exactly.
 */
#include "JobTraces.h"

#include "AppError.h"

#include <QRegularExpression>
#include <QSet>

#include <cmath>
#include <map>
#include <tuple>

QString DirectionWord(TTraceDirection direction)
{
    return direction == TTraceDirection::AToB ? QStringLiteral("a-b") : QStringLiteral("b-a");
}

std::optional<TTraceDirection> DirectionOfWord(const QString &word)
{
    // Blanks inside the word go too, so "A to B" as DirectionText writes it becomes "atob" and is
    // read back.
    QString key = word.trimmed().toLower();
    key.remove(QLatin1Char(' '));
    if (key == QLatin1String("a-b") || key == QLatin1String("atob") || key == QLatin1String("ab"))
        return TTraceDirection::AToB;
    if (key == QLatin1String("b-a") || key == QLatin1String("btoa") || key == QLatin1String("ba"))
        return TTraceDirection::BToA;
    return std::nullopt;
}

QString DirectionText(TTraceDirection direction)
{
    return direction == TTraceDirection::AToB ? QStringLiteral("A to B") : QStringLiteral("B to A");
}

QString TTraceTie::Text() const
{
    // A tie known only in part still shows what it has: fibre 5 without a cable gives "fibre 5",
    // and a cable without a fibre gives its bare name.
    QStringList parts;
    if (!cable.isEmpty())
        parts << (fibre > 0 ? QStringLiteral("%1 fibre %2").arg(cable).arg(fibre) : cable);
    else if (fibre > 0)
        parts << QStringLiteral("fibre %1").arg(fibre);
    if (direction)
        parts << (guessed ? DirectionText(*direction) + QStringLiteral(" (guessed)") : DirectionText(*direction));
    return parts.isEmpty() ? QStringLiteral("not tied") : parts.join(QStringLiteral(", "));
}

namespace {

// These letters are stored with the events and read back by EventsFromText, so changing one here
// alone would misread the events already kept.
char KindLetter(TEventKind kind)
{
    switch (kind) {
    case TEventKind::Reflective:
        return 'r';
    case TEventKind::End:
        return 'e';
    case TEventKind::NonReflective:
        break;
    }
    return 'n';
}

// Names as people type them: case and blanks ignored.
QString Loose(const QString &text)
{
    // "K 1" and "k1" both become "k1". Text of blanks alone becomes an empty key, which callers
    // must rule out before comparing, or two nameless places would match.
    QString key;
    for (const QChar c : text)
        if (!c.isSpace())
            key += c.toCaseFolded();
    return key;
}

// The trimming makes a label of blanks alone count as not given.
QString Shown(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes).trimmed();
}

} // namespace

TDirectionRule::TDirectionRule(const TJobDefinition &job, const QHash<QString, double> &closureDistanceM)
{
    // Where along the cable a place a trace names lies: a closure with a
    // known distance, by its name or its location text; the first closure
    // of that name or location counts.
    for (const TJobClosure &closure : job.closures) {
        // The distances are keyed by the closure's exact name; only the places put into
        // m_distanceOfPlace are loosened.
        const auto distance = closureDistanceM.constFind(closure.name);
        if (distance == closureDistanceM.constEnd())
            continue;
        for (const QString &place : {closure.name, closure.location}) {
            const QString key = Loose(place);
            if (!key.isEmpty() && !m_distanceOfPlace.contains(key))
                m_distanceOfPlace.insert(key, *distance);
        }
    }
    // An A end named as a closure goes by its location too, and the other
    // way round: a trace may name either.
    for (const TJobCable &cable : job.cables) {
        // A cable without an A end gets no entry, so Decide goes straight to the distances for it.
        const QString aEnd = Loose(cable.aEnd);
        if (aEnd.isEmpty())
            continue;
        QStringList &names = m_aEndPlaces[cable.name];
        names << aEnd;
        for (const TJobClosure &closure : job.closures) {
            const QString name = Loose(closure.name), location = Loose(closure.location);
            // With the A end "Site 3" and a closure C1 located at "site 3", the list becomes
            // "site3" and "c1", so a trace naming either one is matched.
            if (name != aEnd && (location.isEmpty() || location != aEnd))
                continue;
            for (const QString &alias : {name, location})
                if (!alias.isEmpty() && !names.contains(alias))
                    names << alias;
        }
    }
}

// Tries the A end's names first, which gives a certain direction, and only then the closures'
// distances, which give a guess. When neither helps, the direction stays empty and `why` says so.
TDecidedDirection TDirectionRule::Decide(const QString &cable, const TTraceLabels &labels, double lengthM) const
{
    TDecidedDirection d;
    const QString placeA = Shown(labels.locationA);
    const QString placeB = Shown(labels.locationB);
    const QString keyA = Loose(placeA), keyB = Loose(placeB);
    if (const auto aEnd = m_aEndPlaces.constFind(cable); aEnd != m_aEndPlaces.constEnd()) {
        const bool takenAtA = !keyA.isEmpty() && aEnd->contains(keyA);
        const bool lookingAtA = !keyB.isEmpty() && aEnd->contains(keyB);
        // Only one of the two locations may name the A end. When both do, as with the same text in
        // both fields, they say nothing about the direction and the distances are tried.
        if (takenAtA != lookingAtA) {
            d.direction = takenAtA ? TTraceDirection::AToB : TTraceDirection::BToA;
            return d;
        }
    }
    const auto distanceOf = [this](const QString &key) {
        const auto it = m_distanceOfPlace.constFind(key);
        return key.isEmpty() || it == m_distanceOfPlace.constEnd() ? std::nullopt : std::optional<double>(*it);
    };
    const std::optional<double> fromA = distanceOf(keyA);
    const std::optional<double> fromB = distanceOf(keyB);
    // With one distance known, it is held against half the fibre. On 10000 m, a location A at 2000
    // m is in the near half, so A to B; at 8000 m it gives B to A. For a location B the test is
    // turned round, and exactly half counts as A to B in both cases.
    d.guessed = true;
    // The trace was taken at its location A: near the cable's A end it
    // looks from A to B.
    if (fromA && fromB && *fromA != *fromB)
        d.direction = *fromA < *fromB ? TTraceDirection::AToB : TTraceDirection::BToA;
    else if (fromA && !fromB)
        d.direction = *fromA <= lengthM / 2 ? TTraceDirection::AToB : TTraceDirection::BToA;
    else if (fromB && !fromA)
        d.direction = *fromB >= lengthM / 2 ? TTraceDirection::AToB : TTraceDirection::BToA;
    else if (placeA.isEmpty() && placeB.isEmpty())
        d.why = QStringLiteral("the file names no locations, so its direction is not known");
    else
        d.why = QStringLiteral("its locations \"%1\" and \"%2\" name neither the cable's A end nor a closure of "
                               "the job with a distance, so its direction is not known")
                    .arg(placeA, placeB);
    // The flag was set ahead of the cases above; without a direction there is nothing guessed.
    if (!d.direction)
        d.guessed = false;
    return d;
}

QByteArray EventsToText(const QList<TTraceEvents::Event> &events)
{
    QByteArray text;
    for (const TTraceEvents::Event &e : events)
        text += QByteArray::number(e.number) + ' ' + QByteArray::number(e.distanceM, 'f', 3) + ' '
                + QByteArray::number(e.lossDb, 'f', 3) + ' ' + KindLetter(e.kind) + '\n';
    return text;
}

QList<TTraceEvents::Event> EventsFromText(const QByteArray &text)
{
    QList<TTraceEvents::Event> events;
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        // Drops the empty piece after the last line break, and a line that does not have four
        // fields with a single-letter kind.
        if (parts.size() != 4 || parts.at(3).size() != 1)
            continue;
        TTraceEvents::Event e;
        e.number = parts.at(0).toInt();
        e.distanceM = parts.at(1).toDouble();
        e.lossDb = parts.at(2).toDouble();
        const char kind = parts.at(3).at(0);
        e.kind = kind == 'r' ? TEventKind::Reflective : kind == 'e' ? TEventKind::End : TEventKind::NonReflective;
        events.append(e);
    }
    return events;
}

// Works in two passes: the first finds the deciding trace for each key, the second gives each
// trace its role. One pass would not do, since a later trace can still supersede an earlier one.
QList<TTraceStanding> TraceStandings(const QList<TJobTrace> &traces)
{
    // The newest of each fibre, wavelength and direction: by the file's own
    // date-time, then by import order (ids grow as traces are imported).
    using TKey = std::tuple<QString, int, int, int>;
    std::map<TKey, qsizetype> newest;
    const auto keyOf = [](const TJobTrace &t) {
        // The direction is read without a check, so this may be called only for a complete tie;
        // both passes test IsComplete first.
        return TKey{t.tie.cable, t.tie.fibre, t.wavelengthNm, static_cast<int>(*t.tie.direction)};
    };
    for (qsizetype i = 0; i < traces.size(); ++i) {
        const TJobTrace &t = traces.at(i);
        if (!t.tie.IsComplete() || t.retired)
            continue;
        // When the key is there already, emplace changes nothing and `it` points to the trace held
        // so far.
        const auto [it, first] = newest.emplace(keyOf(t), i);
        const TJobTrace &held = traces.at(it->second);
        // Id 4 taken at second 2000 beats id 9 taken at 1000, although 9 was imported later. Two
        // traces without a date both have 0, so the higher id wins, and a dated one beats them
        // both.
        if (!first && std::pair(t.measuredAtS, t.id) > std::pair(held.measuredAtS, held.id))
            it->second = i;
    }
    QList<TTraceStanding> standings;
    standings.reserve(traces.size());
    for (qsizetype i = 0; i < traces.size(); ++i) {
        const TJobTrace &t = traces.at(i);
        TTraceStanding s;
        // An incomplete tie is tested before retirement, so a retired trace that is not fully tied
        // shows as not tied.
        if (!t.tie.IsComplete()) {
            s.role = TTraceRole::NotTied;
        } else if (t.retired) {
            s.role = TTraceRole::Retired;
        } else {
            // The key is sure to be there, because this branch takes the same traces as the first
            // pass; if the two conditions drifted apart, at() would throw.
            const qsizetype decider = newest.at(keyOf(t));
            s.role = decider == i ? TTraceRole::Decides : TTraceRole::Superseded;
            if (decider != i)
                s.supersededBy = traces.at(decider).id;
        }
        standings.append(s);
    }
    return standings;
}

QList<TJobTrace> DecidingTraces(const QList<TJobTrace> &traces)
{
    // Standings run parallel to the traces, so the same index serves both lists.
    const QList<TTraceStanding> standings = TraceStandings(traces);
    QList<TJobTrace> deciding;
    for (qsizetype i = 0; i < traces.size(); ++i)
        if (standings.at(i).role == TTraceRole::Decides)
            deciding.append(traces.at(i));
    return deciding;
}

QString TraceStandingText(const TTraceStanding &standing)
{
    switch (standing.role) {
    case TTraceRole::Decides:
        return QStringLiteral("decides");
    case TTraceRole::Superseded:
        return QStringLiteral("superseded by %1").arg(standing.supersededBy);
    case TTraceRole::Retired:
        return QStringLiteral("retired");
    case TTraceRole::NotTied:
        break;
    }
    return QStringLiteral("not tied");
}

TTraceTie TieFromLabels(const TTraceLabels &labels, double lengthM, const TJobDefinition &job,
                        const QHash<QString, double> &closureDistanceM, TUntied *why)
{
    TTraceTie tie;
    TUntied untied;
    const QString cableId = Shown(labels.cableId);
    const TJobCable *cable = nullptr;
    // The loop does not stop at a match, so of several cables whose names are alike but for case
    // and blanks the last is taken. The tie gets the job's own spelling, which the exact
    // comparisons in CheckTie and ClosuresOfCable need.
    for (const TJobCable &c : job.cables)
        if (!cableId.isEmpty() && Loose(c.name) == Loose(cableId))
            cable = &c;
    if (cable)
        tie.cable = cable->name;
    else if (cableId.isEmpty())
        untied.cable = QStringLiteral("the file names no cable");
    else
        untied.cable = QStringLiteral("its cable id \"%1\" is no cable of the job").arg(cableId);

    const QString fibreId = Shown(labels.fibreId);
    // Text after the digits is allowed: "F07b" gives "07" and so fibre 7, while "12/3" gives 3.
    static const QRegularExpression lastDigits(QStringLiteral("(\\d+)\\D*$"));
    const QRegularExpressionMatch digits = lastDigits.match(fibreId);
    // A number too large for an int also converts to 0 and is reported as holding no fibre number.
    const int fibre = digits.hasMatch() ? digits.captured(1).toInt() : 0;
    if (fibreId.isEmpty())
        untied.fibre = QStringLiteral("the file names no fibre");
    else if (fibre <= 0)
        untied.fibre = QStringLiteral("its fibre id \"%1\" holds no fibre number").arg(fibreId);
    else if (cable && fibre > cable->fibreCount)
        untied.fibre = QStringLiteral("its fibre id \"%1\" is beyond the %2 fibres of %3")
                           .arg(fibreId)
                           .arg(cable->fibreCount)
                           .arg(cable->name);
    else
        tie.fibre = fibre;

    // With no cable found the name passed is empty, so the direction can usually come only from
    // the closures' distances. A fibre number is kept in that case too, unchecked against any
    // count.
    const TDecidedDirection decided = TDirectionRule(job, closureDistanceM).Decide(tie.cable, labels, lengthM);
    tie.direction = decided.direction;
    tie.guessed = decided.guessed;
    untied.direction = decided.why;
    if (why)
        *why = untied;
    return tie;
}

// Looks at the tie as it stands now, so a reason found by TieFromLabels is dropped once the
// operator has given that part by hand.
QStringList TUntied::For(const TTraceTie &tie) const
{
    QStringList reasons;
    if (tie.cable.isEmpty())
        reasons << (cable.isEmpty() ? QStringLiteral("no cable is given") : cable);
    if (tie.fibre <= 0)
        reasons << (fibre.isEmpty() ? QStringLiteral("no fibre is given") : fibre);
    if (!tie.direction)
        reasons << (direction.isEmpty() ? QStringLiteral("no direction is given") : direction);
    return reasons;
}

QList<TClosure> ClosuresOfCable(const TJobDefinition &job, const QHash<QString, double> &closureDistanceM,
                                const QString &cable)
{
    QList<TClosure> closures;
    QSet<QString> seen;
    // A closure comes up once for each plan row in it, so `seen` keeps it to one entry at its
    // first place; one without a distance is left out.
    const auto add = [&](const QString &name) {
        const auto distance = closureDistanceM.constFind(name);
        if (distance != closureDistanceM.constEnd() && !seen.contains(name)) {
            seen.insert(name);
            closures.append({name, *distance});
        }
    };
    for (const TPlanRow &row : job.plan)
        if (row.fibres.cableA == cable || row.fibres.cableB == cable)
            add(row.position.closure);
    // This also applies when the plan does name the cable but none of those closures has a
    // distance.
    if (closures.isEmpty())
        for (const TJobClosure &closure : job.closures)
            add(closure.name);
    return closures;
}

TTraceTie WithHandTie(TTraceTie tie, const THandTie &hand)
{
    if (!hand.cable.isEmpty())
        tie.cable = hand.cable;
    if (hand.fibre > 0)
        tie.fibre = hand.fibre;
    // A direction given by hand is no guess, even when it equals the guessed one.
    if (hand.direction) {
        tie.direction = hand.direction;
        tie.guessed = false;
    }
    return tie;
}

void CheckTie(const TTraceTie &tie, const TJobDefinition &job)
{
    if (tie.cable.isEmpty()) {
        if (tie.fibre > 0)
            throw EAppError(QStringLiteral("A fibre (%1) is given without its cable.").arg(tie.fibre));
        // A tie without cable and fibre passes, since a trace may stay untied.
        return;
    }
    for (const TJobCable &cable : job.cables) {
        if (cable.name != tie.cable)
            continue;
        // Fibre 0 passes as not known yet, though the message gives the range from 1.
        if (tie.fibre < 0 || tie.fibre > cable.fibreCount)
            throw EAppError(QStringLiteral("The cable %1 of the job %2 has fibres 1 to %3, not %4.")
                                .arg(cable.name, job.name)
                                .arg(cable.fibreCount)
                                .arg(tie.fibre));
        return;
    }
    QStringList names;
    for (const TJobCable &cable : job.cables)
        names << cable.name;
    throw EAppError(QStringLiteral("The job %1 has no cable \"%2\" (it has: %3).")
                        .arg(job.name, tie.cable, names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", "))));
}
