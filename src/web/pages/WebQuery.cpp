/*
 * Turns raw request values into the text, numbers and flag that pages take.
 */
#include "WebQuery.h"

#include "WebRoutes.h"

QString QueryValue(const httplib::Request &request, const char *name)
{
    return QString::fromStdString(request.get_param_value(name));
}

int QueryNumber(const httplib::Request &request, const char *name)
{
    const QString text = QueryValue(request, name);
    bool ok = false;
    const int number = text.toInt(&ok);
    // An absent value lands here too, since empty text does not parse as a number.
    if (!ok)
        throw EWebNotFound(QStringLiteral("The %1 \"%2\" is not a number.").arg(QLatin1String(name), text));
    return number;
}

bool MainOnly(const httplib::Request &request)
{
    return request.get_param_value("part") == "main";
}
