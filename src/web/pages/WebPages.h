#pragma once
// The pages of the web view, each a function of the request's context and
// its query values, so that a test reads them without a server. Every text
// from the archive goes through HtmlText. Pages that follow the job carry
// data-live on their main element (LiveAttribute).
//
// URLs (query values, never names in the path, since names may hold '/'):
//   /                                            JobsPage
//   /job?job=J                                   JobPage
//   /closure?job=J&closure=C                     ClosurePage
//   /position?job=J&closure=C&tray=T&slot=S      PositionPage (T, S: numbers)
//   /photo?job=J&id=N[&thumb=1]                  FindWebPhoto
// Element ids: the closure's matrix is table#matrix, a row per position
// with data-position="T<tray>S<slot>" ("T2S14"); the acceptance state is
// #acceptance-state, the form form#acceptance.
#include "JobPhoto.h"
#include "WebContext.h"

#include <QByteArray>
#include <QString>

struct TWebPage
{
    QString title;
    QString main;           // HTML of the main element's content
    QString mainAttributes; // HTML, e.g. data-live="..."; may be empty
};

// Every job with its progress (positions done of those to splice), fails
// and last activity.
TWebPage JobsPage(TWebContext &context);
// A job: progress per closure, splices per day, technician and splicer, the
// exceptions, acceptance per closure, a map of the closures with
// coordinates, links to the closures and the downloads. Throws EWebNotFound
// for no such job.
TWebPage JobPage(TWebContext &context, const QString &job);
// A closure: its splice matrix, its photos, its acceptance and (unless
// read-only) the acceptance form. Throws EWebNotFound for no such job or
// closure.
TWebPage ClosurePage(TWebContext &context, const QString &job, const QString &closure);
// A position: every attempt with its record's parameters, the OTDR figures,
// the ledger's events that touched it. Throws EWebNotFound for no such job
// or a position that neither the plan nor a record holds.
TWebPage PositionPage(TWebContext &context, const QString &job, const QString &closure, int tray, int slot);

// A photo of the job (with its thumbnail when asked); throws EWebNotFound
// when the job has no photo of that id.
TJobPhoto FindWebPhoto(TWebContext &context, const QString &job, qint64 id, bool thumbnail);
// "image/jpeg" or "image/png" for the photo's format (found from its
// content when it was added).
QByteArray PhotoContentType(const TJobPhoto &photo);

// The style sheet served at /static/style.css.
QByteArray WebStyleSheet();
