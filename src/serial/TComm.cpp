#include "TComm.h"

#include "AppError.h"
#include "PortHolder.h"

#include <QFileInfo>

#include <QFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <termios.h>
#include <unistd.h>
#endif

namespace {
constexpr qint64 kReadBlock = 10000; // largest chunk handed over at once
}

TComm::TComm(QObject *parent) : QObject(parent)
{
    m_port.setReadBufferSize(0);
    connect(&m_port, &QSerialPort::readyRead, this, &TComm::readAvailable);
    connect(&m_port, &QSerialPort::errorOccurred, this, &TComm::handleError);
}

QString TComm::deviceFor(const QString &name)
{
    if (name.contains(QLatin1Char('/')))
        return QFileInfo(name).absoluteFilePath();
    return name;
}

QString TComm::systemLocationOf(const QString &name)
{
    const QString device = deviceFor(name);
#ifdef Q_OS_UNIX
    if (!device.startsWith(QLatin1Char('/')))
        return QStringLiteral("/dev/") + device;
#endif
    return device;
}

void TComm::StartComm()
{
    if (m_port.isOpen())
        throw ECommOpenError(QStringLiteral("The port %1 is already open").arg(CommName));
    if (CommName.isEmpty())
        throw ECommOpenError(QStringLiteral("No port name is set"));
    if (BaudRate <= 0)
        throw ECommOpenError(QStringLiteral("Cannot open %1: the baud rate %2 is not valid").arg(CommName).arg(BaudRate));
    m_port.setPortName(deviceFor(CommName));
    m_port.setBaudRate(BaudRate);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port.open(QIODevice::ReadWrite)) {
        QString reason = m_port.errorString();
        // A device that is there but would not open may be another
        // program's: naming it tells the crew what to close or wait for.
        QString holder;
        if (m_port.error() != QSerialPort::DeviceNotFoundError) {
            if (const auto found = FindPortHolder(systemLocationOf(CommName))) {
                holder = found->Text();
                reason = QStringLiteral("held by ") + holder;
            }
        }
        // QSerialPort says "permission" for a busy or locked device too; only
        // a device this user may not read and write needs the group.
        bool refused = m_port.error() == QSerialPort::PermissionError;
#ifdef Q_OS_UNIX
        refused = refused && holder.isEmpty() && ::access(QFile::encodeName(deviceFor(CommName)).constData(), R_OK | W_OK) != 0
            && errno == EACCES;
#endif
        m_port.clearError();
        QString hint;
#ifdef Q_OS_LINUX
        // Serial devices belong to the group "dialout"; a user outside it
        // may not open them.
        if (refused)
            hint = QStringLiteral("You may not use %1: add yourself to the group \"dialout\" "
                                  "(sudo adduser $USER dialout), then log out and in again.")
                       .arg(deviceFor(CommName));
#else
        Q_UNUSED(refused);
#endif
        throw ECommOpenError(QStringLiteral("Cannot open %1: %2").arg(CommName, reason), hint, holder);
    }
    // Some devices (a pseudo-terminal, for one) refuse modem-line control;
    // the line still works, so such a refusal is not a failure.
    m_port.setDataTerminalReady(false);
    m_port.setRequestToSend(false);
    m_port.clearError();
    applyControlCharacters();
    // Both directions start empty: nothing left over from before the open.
    m_port.clear(QSerialPort::AllDirections);
    m_port.clearError();
}

void TComm::applyControlCharacters()
{
#ifdef Q_OS_UNIX
    // XON/XOFF stays off; the characters are still handed to the line, as
    // the port's configuration expects two different ones.
    termios tio{};
    const int fd = static_cast<int>(m_port.handle());
    if (fd >= 0 && ::tcgetattr(fd, &tio) == 0) {
        tio.c_cc[VSTART] = static_cast<cc_t>(XonChar);
        tio.c_cc[VSTOP] = static_cast<cc_t>(XoffChar);
        ::tcsetattr(fd, TCSANOW, &tio);
    }
#endif
}

void TComm::StopComm()
{
    if (m_port.isOpen())
        m_port.close();
    m_port.clearError();
}

bool TComm::WriteCommData(const QByteArray &bytes)
{
    if (!m_port.isOpen() || bytes.isEmpty())
        return false;
    if (m_port.write(bytes) != bytes.size())
        return false;
    // Hand the bytes to the device now rather than on the next pass of the
    // event loop; flush() writes what the device takes without waiting.
    m_port.flush();
    return true;
}

void TComm::readAvailable()
{
    while (m_port.isOpen() && m_port.bytesAvailable() > 0) {
        const QByteArray chunk = m_port.read(kReadBlock);
        if (chunk.isEmpty())
            break;
        emit OnReceiveData(chunk);
    }
}

void TComm::handleError(QSerialPort::SerialPortError error)
{
    // Once the far end is gone the port reports a read error again and again,
    // as fast as it can; closing it keeps the program idle until the next open.
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError
        && error != QSerialPort::WriteError)
        return;
    if (!m_port.isOpen())
        return;
    const QString reason = m_port.errorString();
    m_port.close();
    m_port.clearError();
    emit OnLineLost(reason);
}
