#include "platform/receiver_delay.h"

#include <QSerialPortInfo>
#include <QSettings>

namespace platform {

namespace {

QString groupFor(const QString& key)
{
    // QSettings keys must not hold "/" or "\": a device name does.
    QString safe = key;
    safe.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    return QStringLiteral("Empfaenger/") + safe;
}

} // namespace

QString receiverKeyFrom(std::optional<quint16> vendor, std::optional<quint16> product, const QString& serialNumber,
                        const QString& device)
{
    if (!vendor || !product)
        return device;
    QString key =
        QStringLiteral("usb-%1-%2").arg(*vendor, 4, 16, QLatin1Char('0')).arg(*product, 4, 16, QLatin1Char('0'));
    if (!serialNumber.isEmpty())
        key += QLatin1Char('-') + serialNumber;
    return key;
}

QString receiverKey(const QString& device)
{
    const QSerialPortInfo info(device);
    const auto optional = [](bool has, quint16 value) { return has ? std::optional<quint16>(value) : std::nullopt; };
    return receiverKeyFrom(optional(info.hasVendorIdentifier(), info.vendorIdentifier()),
                           optional(info.hasProductIdentifier(), info.productIdentifier()), info.serialNumber(),
                           device);
}

QString sourceText(DelaySource source)
{
    const std::string_view text = core::delaySourceText(source);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

ReceiverDelay ReceiverDelayStore::load(const QString& key) const
{
    const QString group = groupFor(key);
    bool ok = false;
    const int ms = settings_.value(group + QStringLiteral("/ms")).toString().toInt(&ok);
    const QString source = settings_.value(group + QStringLiteral("/quelle")).toString();
    if (!ok || ms < kMinReceiverDelayMs || ms > kMaxReceiverDelayMs)
        return {};
    for (const DelaySource known : {DelaySource::Measured, DelaySource::Configured}) {
        if (source == sourceText(known))
            return {ms, known};
    }
    return {};
}

void ReceiverDelayStore::save(const QString& key, const ReceiverDelay& delay)
{
    const QString group = groupFor(key);
    if (delay.source == DelaySource::None) {
        settings_.remove(group);
    } else {
        settings_.setValue(group + QStringLiteral("/ms"), delay.ms);
        settings_.setValue(group + QStringLiteral("/quelle"), sourceText(delay.source));
    }
    settings_.sync();
}

} // namespace platform
