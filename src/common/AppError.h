#pragma once
// Errors are exceptions. Whatever escapes an event handler reaches one place,
// ReportError, which shows it with the default error display.
#include <QString>
#include <functional>
#include <stdexcept>
#include <type_traits>

// An error of this program; its text is what the user reads.
class EAppError : public std::runtime_error
{
public:
    explicit EAppError(const QString &message);
    QString message() const { return m_message; }

private:
    QString m_message;
};

// A text that cannot be read as a whole number.
class EConvertError : public EAppError
{
public:
    using EAppError::EAppError;
};

using ErrorDisplay = std::function<void(const QString &message)>;

// Sets the default error display: the program sets a message box with the
// error's text, tests a recorder; with none set (or an empty one), the text
// goes to standard error. Returns the display that was in place.
ErrorDisplay SetErrorDisplay(ErrorDisplay display);

// Shows the text of whatever exception is being handled (call from a catch).
void ReportCurrentException();

// Runs one event handler; an exception it lets out is shown and swallowed,
// so the program goes on with the next event.
void RunHandler(const std::function<void()> &handler);

// Calls the handler with the arguments it takes: all of them, or none.
// A function template of its own, so that the branch not taken is never
// compiled for a handler it does not fit.
template <typename F, typename... Args>
void CallDroppingArguments(const F &handler, Args &&...args)
{
    if constexpr (std::is_invocable_v<const F &, Args...>)
        handler(std::forward<Args>(args)...);
    else
        handler();
}

// Wraps a handler for connecting to a signal; signal arguments the handler
// does not take are dropped.
template <typename F>
auto Guarded(F handler)
{
    return [handler](auto &&...args) {
        RunHandler([&] { CallDroppingArguments(handler, std::forward<decltype(args)>(args)...); });
    };
}
