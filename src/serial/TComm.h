#pragma once
// The serial component: a small port class over QSerialPort with the fixed
// line settings the splicer needs (8 data bits, no parity, 1 stop bit, no
// flow control, DTR and RTS held inactive). Received bytes arrive as
// OnReceiveData on the thread that owns the object; writes are queued and
// never wait for the line.
#include "AppError.h"
#include "CommSettingsFile.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>

// The port could not be opened; the hint, when there is one, says what the
// user can do about it; the holder, when one is seen, is the program that has
// the port ("process 4242 (fusionsplicer)"), named in the message too.
class ECommOpenError : public EAppError
{
public:
    explicit ECommOpenError(const QString &message, const QString &hint = {}, const QString &holder = {})
        : EAppError(hint.isEmpty() ? message : message + QLatin1Char('\n') + hint), m_hint(hint), m_holder(holder)
    {
    }
    QString hint() const { return m_hint; }
    QString holder() const { return m_holder; }

private:
    QString m_hint;
    QString m_holder;
};

class TComm : public QObject
{
    Q_OBJECT
public:
    explicit TComm(QObject *parent = nullptr);

    QString CommName = QStringLiteral("COM1");
    int BaudRate = kDefaultBaud;
    char XonChar = 0;
    char XoffChar = 0;
    // Kept for the settings table; chunks are handed over as soon as the
    // port reports them, so an answer never waits for an idle gap.
    int ReadIntervalTimeout = 50;

    // Throws ECommOpenError when the port is already open or cannot be opened.
    void StartComm();
    void StopComm();
    bool isOpen() const { return m_port.isOpen(); }
    // Queues the bytes; false (and nothing sent) when closed or empty.
    bool WriteCommData(const QByteArray &bytes);

    // The device QSerialPort is given for a port name: a name holding "/" is
    // a path, any other name goes as it is.
    static QString deviceFor(const QString &name);
    // Where the system finds the device: a bare name ("ttyUSB0") lies in
    // /dev on Unix; on Windows the name is the place.
    static QString systemLocationOf(const QString &name);

    QSerialPort &port() { return m_port; }

signals:
    void OnReceiveData(const QByteArray &chunk);
    // The line was lost while open (device removed, far end gone); the port
    // has been closed.
    void OnLineLost(const QString &reason);

private:
    void readAvailable();
    void handleError(QSerialPort::SerialPortError error);
    void applyControlCharacters();

    QSerialPort m_port;
};
