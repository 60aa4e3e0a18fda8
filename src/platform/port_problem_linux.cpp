#include "platform/port_problem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace platform {

namespace {

// The lock file's name for a device: LCK..ttyUSB0, LCK..pts_5.
QString lockFileName(const QString& device)
{
    QString name = device;
    if (name.startsWith(QLatin1String("/dev/")))
        name.remove(0, 5);
    return QStringLiteral("LCK..") + name.replace(QLatin1Char('/'), QLatin1Char('_'));
}

// The PID a lock file names: QLockFile's "PID\nprogram\nhost\n" or UUCP's
// "      PID\n" alike. Nothing for a lock file that names none.
std::optional<qint64> lockPid(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const qint64 pid = file.readLine(64).trimmed().toLongLong(&ok);
    return ok && pid > 0 ? std::optional<qint64>(pid) : std::nullopt;
}

QString commOf(const QString& processDir)
{
    QFile comm(processDir + QStringLiteral("/comm"));
    return comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : QString();
}

// The numeric entries of the proc directory: one per running process.
QStringList processIds(const QString& procDir)
{
    QStringList ids;
    for (const QString& entry : QDir(procDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        entry.toLongLong(&number);
        if (number)
            ids << entry;
    }
    return ids;
}

QString holderText(const PortHolder& holder)
{
    const QString who = QStringLiteral("PID %1").arg(holder.pid);
    return holder.name.isEmpty() ? who : holder.name + QStringLiteral(", ") + who;
}

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

QStringList lockDirectories()
{
    return {QStringLiteral("/var/lock"),         QStringLiteral("/etc/locks"), QStringLiteral("/var/spool/locks"),
            QStringLiteral("/var/spool/uucp"),   QStringLiteral("/tmp"),       QStringLiteral("/var/tmp"),
            QStringLiteral("/var/lock/lockdev"), QStringLiteral("/run/lock")};
}

QList<PortHolder> processesHolding(const QString& device, const QString& procDir)
{
    // /dev/serial/by-id/... and the like name the same device as its target.
    const QFileInfo info(device);
    const QString target = info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
    QList<PortHolder> holders;
    for (const QString& id : processIds(procDir)) {
        const QString processDir = QDir(procDir).filePath(id);
        const QDir fds(processDir + QStringLiteral("/fd"));
        for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            if (QFile::symLinkTarget(fds.filePath(fd)) == target) {
                holders.append({id.toLongLong(), commOf(processDir)});
                break;
            }
        }
    }
    return holders;
}

std::optional<PortHolder> runningPortTaker(const QString& procDir)
{
    for (const QString& id : processIds(procDir)) {
        const QString name = commOf(QDir(procDir).filePath(id));
        if (name == QLatin1String("gpsd") || name == QLatin1String("ModemManager"))
            return PortHolder{id.toLongLong(), name};
    }
    return std::nullopt;
}

int openErrno(const QString& device)
{
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int result = isatty(fd) ? 0 : ENOTTY;
    ::close(fd);
    return result;
}

PortOpenResult classifyOpenFailure(const QString& device, int openError, const QStringList& lockDirs,
                                   const QString& procDir, const QString& fallback)
{
    if (device.isEmpty() || !QFileInfo::exists(device) || openError == ENOENT || openError == ENODEV
        || openError == ENXIO)
        return {PortProblem::Missing, {}};
    // What is no terminal is no serial port, whoever has it open: the shell
    // that has /dev/null open holds no port.
    if (openError == ENOTTY)
        return {PortProblem::NotSerial, {}};

    // A lock file naming a running program: that program holds the port.
    QString staleLock;
    for (const QString& dir : lockDirs) {
        const QString path = QDir(dir).filePath(lockFileName(device));
        if (!QFileInfo::exists(path))
            continue;
        const std::optional<qint64> pid = lockPid(path);
        const QString process = pid ? QDir(procDir).filePath(QString::number(*pid)) : QString();
        if (!process.isEmpty() && QFileInfo::exists(process)) {
            const PortHolder holder{*pid, commOf(process)};
            return {PortProblem::Busy, holderText(holder), holder.name};
        }
        if (staleLock.isEmpty())
            staleLock = path;
    }

    if (openError == EACCES || openError == EPERM)
        return {PortProblem::NoPermission, {}};
    // Without a lock file: whoever has the device open (gpsd and ModemManager
    // write none).
    const QList<PortHolder> holders = processesHolding(device, procDir);
    if (!holders.isEmpty())
        return {PortProblem::Busy, holderText(holders.first()), holders.first().name};
    if (openError == EBUSY) {
        // Held exclusively by a program whose open files this user may not see:
        // most often one of those that take receivers on their own.
        if (const std::optional<PortHolder> taker = runningPortTaker(procDir))
            return {PortProblem::Busy, QStringLiteral("vermutlich ") + holderText(*taker), taker->name};
        return {PortProblem::Busy, {}};
    }
    // The device itself opens; what keeps it is a lock file nobody removed.
    if (openError == 0 && !staleLock.isEmpty())
        return {PortProblem::Locked, staleLock};
    return {PortProblem::Other, openError != 0 ? systemText(openError) : fallback};
}

PortOpenResult diagnoseOpenFailure(const QString& device, QSerialPort::SerialPortError, const QString& errorString)
{
    return classifyOpenFailure(device, openErrno(device), lockDirectories(), QStringLiteral("/proc"), errorString);
}

} // namespace platform
