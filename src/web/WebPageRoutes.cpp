// The pages of the web view (pages/WebPages.h) at their URLs, each also
// answering part=main with its main part only, for the live script.
#include "WebRoutes.h"

#include "ArchiveConnection.h"
#include "JobPhotos.h"
#include "WebHtml.h"
#include "pages/WebPages.h"
#include "pages/WebQuery.h"

#include <memory>

namespace {

void SendPage(const httplib::Request &request, httplib::Response &response, TWebContext &context,
              const TWebPage &page)
{
    const QByteArray html = WebPageHtml(context, page.title, page.main, page.mainAttributes, MainOnly(request));
    response.set_content(html.constData(), size_t(html.size()), "text/html; charset=utf-8");
}

void SendPhoto(const httplib::Request &request, httplib::Response &response, TWebContext &context)
{
    const bool thumbnail = QueryValue(request, "thumb") == QLatin1String("1");
    bool ok = false;
    const qint64 id = QueryValue(request, "id").toLongLong(&ok);
    if (!ok)
        throw EWebNotFound(QStringLiteral("The photo \"%1\" is not a number.").arg(QueryValue(request, "id")));
    const TJobPhoto photo = FindWebPhoto(context, QueryValue(request, "job"), id, thumbnail);
    // A photo's id and bytes never change: a browser may keep it.
    response.set_header("Cache-Control", "private, max-age=86400");
    if (thumbnail) {
        response.set_content(photo.thumbnail.constData(), size_t(photo.thumbnail.size()), "image/jpeg");
        return;
    }
    // A chunk at a time from the archive to the socket: a 5 MB photo is
    // never whole in memory. The connection lives until the answer is sent.
    TArchiveConnection *archive = &context.archive;
    response.set_content_provider(size_t(photo.size), PhotoContentType(photo).toStdString(),
                                  [archive, id](size_t, size_t, httplib::DataSink &sink) {
                                      try {
                                          ReadJobPhotoFile(*archive, id, [&](const QByteArray &chunk) {
                                              sink.write(chunk.constData(), size_t(chunk.size()));
                                          });
                                      } catch (const std::exception &) {
                                          return false; // the client sees the answer cut short
                                      }
                                      return true;
                                  });
}

} // namespace

void AddWebPageRoutes(TWebRoutes &routes)
{
    routes.Get("/", [](const httplib::Request &request, httplib::Response &response, TWebContext &context) {
        SendPage(request, response, context, JobsPage(context));
    });
    routes.Get("/job", [](const httplib::Request &request, httplib::Response &response, TWebContext &context) {
        SendPage(request, response, context, JobPage(context, QueryValue(request, "job")));
    });
    routes.Get("/closure", [](const httplib::Request &request, httplib::Response &response, TWebContext &context) {
        SendPage(request, response, context,
                 ClosurePage(context, QueryValue(request, "job"), QueryValue(request, "closure")));
    });
    routes.Get("/position", [](const httplib::Request &request, httplib::Response &response, TWebContext &context) {
        SendPage(request, response, context,
                 PositionPage(context, QueryValue(request, "job"), QueryValue(request, "closure"),
                              QueryNumber(request, "tray"), QueryNumber(request, "slot")));
    });
    routes.Get("/photo", SendPhoto);
    routes.Get("/static/style.css", [](const httplib::Request &, httplib::Response &response, TWebContext &) {
        static const QByteArray css = WebStyleSheet();
        response.set_header("Cache-Control", "public, max-age=3600");
        response.set_content(css.constData(), size_t(css.size()), "text/css; charset=utf-8");
    });
}
