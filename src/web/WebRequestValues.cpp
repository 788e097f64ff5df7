/*
 * Turns a missing request value into an error: httplib gives an empty string for an absent
 * parameter, so both fail alike.
 */
#include "WebRequestValues.h"

#include "AppError.h"

QString RequiredWebValue(const httplib::Request &request, const char *name)
{
    const QString value = QString::fromStdString(request.get_param_value(name));
    if (value.isEmpty())
        throw EAppError(QStringLiteral("The request %1 names no \"%2\".")
                            .arg(QString::fromStdString(request.path), QLatin1String(name)));
    return value;
}
