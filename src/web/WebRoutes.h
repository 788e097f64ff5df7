#pragma once
// The routes of the web view. The server (WebServer) checks the session,
// the cross-site token of a form, the bounds of a request, and adds the
// security headers before a handler runs; a handler reads the archive
// through its context and writes the answer. An EAppError a handler throws
// becomes an error page with its text (escaped), 404 for EWebNotFound.
#include "AppError.h"
#include "WebContext.h"

#include <httplib.h>

#include <functional>
#include <string>

using TWebHandler = std::function<void(const httplib::Request &, httplib::Response &, TWebContext &)>;

// A job, closure, position or photo the request names that does not exist.
class EWebNotFound : public EAppError
{
public:
    using EAppError::EAppError;
};

class TWebRoutes
{
public:
    virtual ~TWebRoutes() = default;
    // A page or download any signed-in user may ask for (on SQLite anyone
    // on this machine).
    virtual void Get(const std::string &path, TWebHandler handler) = 0;
    // A form's POST: it runs only for a signed-in session whose "csrf" field
    // matches, never on a read-only server.
    virtual void Post(const std::string &path, TWebHandler handler) = 0;
};

// Each part of the web view adds its routes, in a file of its own.
void AddWebPageRoutes(TWebRoutes &routes);       // jobs, job, closure, position, photos, style and script
void AddWebDownloadRoutes(TWebRoutes &routes);   // package, CSV, workbook, closure PDF, GeoJSON
void AddWebLiveRoutes(TWebRoutes &routes);       // what changed since a page was drawn
void AddWebAcceptanceRoutes(TWebRoutes &routes); // a closure accepted or rejected
