#pragma once
// A request's query or form values as the pages take them.
#include <httplib.h>

#include <QString>

// The value of `name` (UTF-8, already percent-decoded); empty when absent.
QString QueryValue(const httplib::Request &request, const char *name);
// A whole number value; throws EWebNotFound naming it when it is none (a
// tray "x" is a page that does not exist).
int QueryNumber(const httplib::Request &request, const char *name);
// Whether the request asks only for the page's main part (part=main).
bool MainOnly(const httplib::Request &request);
