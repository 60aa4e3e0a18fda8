#include "platform/port_naming.h"

#include <QDir>
#include <QtGlobal>

#include <algorithm>

namespace platform {

QStringList presentDevices(const QString& prefix)
{
    QStringList names = QDir(QStringLiteral("/dev")).entryList({prefix + QLatin1Char('*')}, QDir::System | QDir::Files);
    // ttyUSB10 comes after ttyUSB9.
    const auto number = [&](const QString& name) { return name.mid(prefix.size()).toInt(); };
    std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) { return number(a) < number(b); });
    for (QString& name : names)
        name.prepend(QStringLiteral("/dev/"));
    return names;
}

namespace {
QString fromEnvironment(const QString& name)
{
    return qEnvironmentVariable(name.toLatin1().constData());
}
} // namespace

QString deviceForPort(int number, const QString& typedText)
{
    Q_UNUSED(typedText);
    return linuxDeviceForPort(number, presentDevices(QStringLiteral("ttyUSB")),
                              presentDevices(QStringLiteral("ttyACM")), fromEnvironment);
}

QString portListing()
{
    QStringList lines{QStringLiteral("Portnummer und Gerät auf diesem PC:")};
    const QStringList usb = presentDevices(QStringLiteral("ttyUSB"));
    const QStringList acm = presentDevices(QStringLiteral("ttyACM"));
    const int last = std::max(2, 2 + static_cast<int>(usb.size() + acm.size()));
    for (int n = 1; n <= 99; ++n) {
        const QString device = linuxDeviceForPort(n, usb, acm, fromEnvironment);
        if (n <= last || !fromEnvironment(QStringLiteral("SATTAKT_COM%1").arg(n)).isEmpty())
            lines << QStringLiteral("%1: %2").arg(n).arg(device.isEmpty() ? QStringLiteral("(kein Gerät)") : device);
    }
    if (usb.isEmpty() && acm.isEmpty())
        lines << QStringLiteral("Ab 3 öffnen sich die USB-Empfänger (ttyUSB*, dann ttyACM*).");
    return lines.join(QLatin1Char('\n'));
}

} // namespace platform
