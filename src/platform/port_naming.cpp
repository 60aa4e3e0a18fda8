// What every OS shares: the historical port name and the Linux numbering, both
// pure, so they are tested on any machine.
#include "platform/port_naming.h"

namespace platform {

QString windowsPortName(int number, const QString& typedText)
{
    return (number > 9 ? QStringLiteral("\\\\.\\Com") : QStringLiteral("Com")) + typedText;
}

QString linuxDeviceForPort(int number, const QStringList& usbDevices, const QStringList& acmDevices,
                           const std::function<QString(const QString&)>& environment)
{
    const QString named = environment(QStringLiteral("SATTAKT_COM%1").arg(number));
    if (!named.isEmpty())
        return named;
    if (number == 1 || number == 2)
        return QStringLiteral("/dev/ttyS%1").arg(number - 1);
    if (number < 3)
        return {};
    const int index = number - 3;
    if (index < usbDevices.size())
        return usbDevices[index];
    if (index - usbDevices.size() < acmDevices.size())
        return acmDevices[index - usbDevices.size()];
    return {};
}

} // namespace platform
