#pragma once
// The receiver's own delay (its burst starts that long after the second it
// names), kept per receiver so that one measured at home serves in the field.
#include "core/receiver_delay.h"

#include <QString>
#include <QStringList>

#include <optional>

class QSettings;

namespace platform {

using core::DelaySource;
using core::kMaxReceiverDelayMs;
using core::kMinReceiverDelayMs;
using ReceiverDelay = core::ReceiverDelay;

// What a receiver's delay is stored under.
struct ReceiverIdentity {
    QString key;
    // The key names the receiver itself (its USB serial number), so its delay
    // follows it to any port. Otherwise it names only the port (the USB socket
    // it is plugged into, or the device), and whatever receiver is there next
    // gets the delay.
    bool unique = false;
    // Where earlier versions kept the same receiver's delay, newest first;
    // read while nothing is stored under the key.
    QStringList formerKeys;
    friend bool operator==(const ReceiverIdentity&, const ReceiverIdentity&) = default;
};

// The identity from what is known about the port: the USB serial number where
// there is one ("usb-1546-01a7-0123ABC"); without it, vendor, product and the
// USB socket ("usb-067b-2303@1-1.2"); else the device name.
ReceiverIdentity receiverIdentityFrom(std::optional<quint16> vendor, std::optional<quint16> product,
                                      const QString& serialNumber, const QString& usbPortPath, const QString& device);

// Whether `device` (what the port field opens) is the port the system lists
// at `systemLocation`. Linux: the same path, `device` with its symlinks
// resolved. Windows: the same name, whatever the case and with or without
// "\\.\" ("Com10", "\\.\COM10").
enum class PortSystem { Linux, Windows };
bool samePort(const QString& device, const QString& systemLocation, PortSystem system);

// The USB socket a tty hangs on, from sysfs below `sysfsRoot`: the interface
// "1-1.2:1.0" above /sys/class/tty/ttyUSB0/device gives "1-1.2". Empty for a
// port that is not on USB.
QString usbPortPath(const QString& sysfsRoot, const QString& portName);

// The identity of the receiver on `device` now, from the system's port list.
ReceiverIdentity receiverIdentity(const QString& device, const QString& sysfsRoot = QStringLiteral("/sys"));
// Its key alone.
QString receiverKey(const QString& device);
// The USB vendor of the port on `device` (a bridge's chip maker, or the receiver's own), if it is on USB.
std::optional<quint16> usbVendor(const QString& device);

// The status line's word for a source: "eingestellt", "eingemessen", "keine".
QString sourceText(DelaySource source);

class ReceiverDelayStore {
public:
    explicit ReceiverDelayStore(QSettings& settings)
        : settings_(settings)
    { }
    // None at 0 ms when nothing usable is stored under the key or, failing
    // that, under one of the former keys.
    ReceiverDelay load(const ReceiverIdentity& identity) const;
    // Under the key; what the former keys held is then dropped, so a delay
    // forgotten here does not come back from them.
    void save(const ReceiverIdentity& identity, const ReceiverDelay& delay);

    ReceiverDelay load(const QString& key) const { return load(ReceiverIdentity{key, false, {}}); }
    void save(const QString& key, const ReceiverDelay& delay) { save(ReceiverIdentity{key, false, {}}, delay); }

private:
    std::optional<ReceiverDelay> stored(const QString& key) const;

    QSettings& settings_;
};

} // namespace platform
