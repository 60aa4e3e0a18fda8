#pragma once
// Why a port could not be opened, and what the user can do about it.
#include <QSerialPort>
#include <QString>
#include <QStringList>

namespace platform {

enum class PortProblem {
    None,
    Missing,      // no such device (receiver not plugged in, wrong number)
    NoPermission, // the user may not open it
    Busy,         // another program holds it
    Locked,       // a lock file of a program that has ended keeps it
    NotSerial,    // it exists but is no serial port
    Other,
};

struct PortOpenResult {
    PortProblem problem = PortProblem::None;
    // Busy: who holds it ("gpsd, PID 812"), where known. Locked: the lock file.
    // Other: the system's own words.
    QString detail;

    explicit operator bool() const { return problem == PortProblem::None; }
};

// German, with what to do; empty for None. `device` is what was to be opened,
// empty when the port number names no device on this PC.
QString portProblemText(const PortOpenResult& result, const QString& device);

// Why QSerialPort could not open `device`, from what the system shows now.
PortOpenResult diagnoseOpenFailure(const QString& device, QSerialPort::SerialPortError error,
                                   const QString& errorString);

#ifndef Q_OS_WIN
// Where UUCP-style lock files (LCK..ttyUSB0) are looked for: QSerialPort's places.
QStringList lockDirectories();

// errno of opening `device` for reading now: 0 when it opens as a terminal,
// ENOTTY when it opens but is none.
int openErrno(const QString& device);

// The diagnosis from its parts: `openError` as openErrno gives it, lock files
// in `lockDirs`, running programs in `procDir` (/proc); `fallback` is the
// text when nothing else explains the failure.
PortOpenResult classifyOpenFailure(const QString& device, int openError, const QStringList& lockDirs,
                                   const QString& procDir, const QString& fallback);
#endif

} // namespace platform
