#include "platform/port_problem.h"

namespace platform {

QString portProblemText(const PortOpenResult& result, const QString& device)
{
    const QString again = QStringLiteral("dann erneut „Verbinden“.");
    switch (result.problem) {
    case PortProblem::None:
        return {};
    case PortProblem::Missing:
        if (device.isEmpty())
            return QStringLiteral("Zu dieser Portnummer gibt es hier kein Gerät. Empfänger anstecken oder eine andere "
                                  "Nummer eintragen (der Tooltip des Portfelds zeigt, welche Nummer welches Gerät "
                                  "öffnet), ")
                   + again;
        return QStringLiteral("%1 ist nicht vorhanden. Empfänger anstecken oder eine andere Portnummer eintragen, ")
                   .arg(device)
               + again;
    case PortProblem::NoPermission:
#ifdef Q_OS_WIN
        return QStringLiteral("Kein Zugriff auf %1. Als Benutzer mit den nötigen Rechten anmelden, ").arg(device)
               + again;
#else
        return QStringLiteral("Keine Berechtigung für %1. Den Benutzer in die Gruppe dialout aufnehmen "
                              "(sudo usermod -aG dialout $USER) und neu anmelden, ")
                   .arg(device)
               + again;
#endif
    case PortProblem::Busy:
        return QStringLiteral("%1 wird schon von einem anderen Programm benutzt%2. Das Programm beenden, ")
                   .arg(device, result.detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(result.detail))
               + again;
    case PortProblem::Locked:
        return QStringLiteral("%1 ist durch die Sperrdatei %2 eines beendeten Programms gesperrt. Die Datei löschen "
                              "(sudo rm %2), ")
                   .arg(device, result.detail)
               + again;
    case PortProblem::NotSerial:
        return QStringLiteral("%1 ist keine serielle Schnittstelle. Eine andere Portnummer eintragen, ").arg(device)
               + again;
    case PortProblem::Other:
        return QStringLiteral("%1 lässt sich nicht öffnen: %2").arg(device, result.detail);
    }
    return {};
}

} // namespace platform
