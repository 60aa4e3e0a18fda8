#include "platform/port_naming.h"

#include <QStringList>

namespace platform {

QString deviceForPort(int number, const QString& typedText)
{
    return windowsPortName(number, typedText);
}

QString portListing()
{
    QStringList lines{QStringLiteral("Portnummer und Gerät auf diesem PC:")};
    lines << QStringLiteral("1 bis 9: Com1 bis Com9") << QStringLiteral("ab 10: \\\\.\\Com10 usw.");
    return lines.join(QLatin1Char('\n'));
}

} // namespace platform
