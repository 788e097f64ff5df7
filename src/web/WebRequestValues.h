#pragma once
// The values a request of the web view carries in its query or form.
#include <httplib.h>

#include <QString>

// The parameter `name` (UTF-8) of the query or form; throws EAppError
// naming it when the request lacks it or leaves it empty.
QString RequiredWebValue(const httplib::Request &request, const char *name);
