/*
 * Turns exceptions that escape a handler into text for one replaceable display. RunHandler
 * catches, ReportCurrentException picks the text, and the function held by CurrentDisplay shows
 * it.
 */
#include "AppError.h"

#include <cstdio>

EAppError::EAppError(const QString &message)
    : std::runtime_error(message.toStdString()), m_message(message)
{
}

namespace {

// Without a window (the command line, a test) errors go to standard error.
void ShowOnStandardError(const QString &message)
{
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
}

ErrorDisplay &CurrentDisplay()
{
    static ErrorDisplay display = ShowOnStandardError;
    return display;
}

} // namespace

ErrorDisplay SetErrorDisplay(ErrorDisplay display)
{
    ErrorDisplay previous = CurrentDisplay();
    // An empty std::function would throw when called, so standard error takes its place.
    CurrentDisplay() = display ? std::move(display) : ErrorDisplay(ShowOnStandardError);
    return previous;
}

void ReportCurrentException()
{
    QString text;
    try {
        // Rethrows to recover the type; with no exception in flight this terminates the program.
        // EAppError must be caught before its base std::exception.
        throw;
    } catch (const EAppError &e) {
        text = e.message();
    } catch (const std::exception &e) {
        text = QString::fromLocal8Bit(e.what());
    } catch (...) {
        text = QStringLiteral("Unknown error");
    }
    CurrentDisplay()(text);
}

void RunHandler(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (...) {
        ReportCurrentException();
    }
}
