#pragma once
// Which device a port number opens on this PC.
#include <QString>
#include <QStringList>

#include <functional>

namespace platform {

// The name the port has always had: "Com" + the typed text, or "\\.\Com" + the
// typed text from 10 on. On Windows it is the device to open.
QString windowsPortName(int number, const QString& typedText);

// Linux: Com1 and Com2 are /dev/ttyS0 and /dev/ttyS1; Com3 and up are the USB
// serial devices in order, ttyUSB* first, then ttyACM*. SATTAKT_COM<n> in the
// environment names any device for Com n. Empty when there is none.
QString linuxDeviceForPort(int number, const QStringList& usbDevices, const QStringList& acmDevices,
                           const std::function<QString(const QString&)>& environment);

// The USB serial devices present now, each kind in numeric order (Linux only).
QStringList presentDevices(const QString& prefix);

// The device a port number opens here, on this OS (port_naming_linux.cpp,
// port_naming_win.cpp).
QString deviceForPort(int number, const QString& typedText);

// One line per port number that opens something here, for the port field's tooltip.
QString portListing();

} // namespace platform
