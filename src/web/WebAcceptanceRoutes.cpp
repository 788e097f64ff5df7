// POST /accept: the customer's verdict on a closure, an event of the job's
// ledger stored as the signed-in login. Whether that login may is the
// database's business: a refusal is answered plainly, not as a fault.
#include "WebRoutes.h"

#include "ArchiveDenied.h"
#include "ClosureAcceptance.h"
#include "JobStore.h"
#include "WebHtml.h"
#include "pages/WebPageParts.h"
#include "pages/WebQuery.h"

void AddWebAcceptanceRoutes(TWebRoutes &routes)
{
    routes.Post("/accept", [](const httplib::Request &request, httplib::Response &response, TWebContext &context) {
        const QString job = QueryValue(request, "job");
        const QString closure = QueryValue(request, "closure");
        const QString word = QueryValue(request, "verdict");
        const std::optional<AcceptanceVerdict> verdict = VerdictFromWord(word);
        if (!verdict)
            throw EAppError(QStringLiteral("The verdict \"%1\" is neither \"accepted\" nor \"rejected\".").arg(word));
        try {
            AddClosureAcceptance(context.archive, job, closure, *verdict, QueryValue(request, "comment"),
                                 context.user);
        } catch (const EJobMissing &) {
            throw EWebNotFound(QStringLiteral("There is no job \"%1\".").arg(job));
        } catch (const EArchiveDenied &) {
            const QByteArray html = WebPageHtml(
                context, QStringLiteral("Not allowed"),
                QStringLiteral("<h1>Not allowed</h1><p class=\"error\">Your login may not record acceptance.</p>"
                               "<p>%1</p>")
                    .arg(LinkHtml(ClosureUrl(job, closure), QStringLiteral("Back to closure ") + closure)));
            response.status = 403;
            response.set_content(html.constData(), size_t(html.size()), "text/html; charset=utf-8");
            return;
        }
        // After a POST, a GET of the closure: a reload does not send the
        // verdict again.
        response.status = 303;
        response.set_header("Location", ClosureUrl(job, closure).toStdString());
    });
}
