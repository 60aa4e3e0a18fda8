#include "platform/port_problem.h"

namespace platform {

PortOpenResult diagnoseOpenFailure(const QString&, QSerialPort::SerialPortError error, const QString& errorString)
{
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return {PortProblem::Missing, {}};
    // Windows answers "access denied" for a COM port another program has open.
    case QSerialPort::PermissionError:
        return {PortProblem::Busy, {}};
    default:
        return {PortProblem::Other, errorString};
    }
}

} // namespace platform
