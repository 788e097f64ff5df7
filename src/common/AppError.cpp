#include "AppError.h"

#include <QApplication>
#include <QMessageBox>

EAppError::EAppError(const QString &message)
    : std::runtime_error(message.toStdString()), m_message(message)
{
}

namespace {

void ShowInMessageBox(const QString &message)
{
    QWidget *parent = QApplication::activeWindow();
    QMessageBox::critical(parent, QApplication::applicationDisplayName(), message);
}

ErrorDisplay &CurrentDisplay()
{
    static ErrorDisplay display = ShowInMessageBox;
    return display;
}

} // namespace

ErrorDisplay SetErrorDisplay(ErrorDisplay display)
{
    ErrorDisplay previous = CurrentDisplay();
    CurrentDisplay() = display ? std::move(display) : ErrorDisplay(ShowInMessageBox);
    return previous;
}

void ReportCurrentException()
{
    QString text;
    try {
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
