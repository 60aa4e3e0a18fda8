#include "platform/serial_byte_port.h"

#include "platform/port_error.h"
#include "platform/pulse_source.h"

#include <QMetaObject>
#include <QSerialPortInfo>

#include <algorithm>

#ifdef Q_OS_LINUX
#include "platform/dcd_reader_linux.h"

#include <linux/serial.h>
#include <sys/ioctl.h>
#endif

namespace platform {

namespace {
constexpr int kBaud = 4800;

// USB serial adapters hold what they received for up to 16 ms before they hand
// it over; with low latency they do at once, so bytes are stamped closer to
// when they came. A refusal (a pseudo-terminal has no such setting) changes nothing.
void askForLowLatency([[maybe_unused]] QSerialPort& port)
{
#ifdef Q_OS_LINUX
    serial_struct serial{};
    const int fd = port.handle();
    if (ioctl(fd, TIOCGSERIAL, &serial) == 0) {
        serial.flags |= ASYNC_LOW_LATENCY;
        ioctl(fd, TIOCSSERIAL, &serial);
    }
#endif
}

// A receiver on native USB (CDC-ACM) ignores the line speed: its sentences
// come at once. Linux names the tty's driver in sysfs.
bool deliversAtOnce([[maybe_unused]] const QString& device)
{
#ifdef Q_OS_LINUX
    return ttyDriver("/sys", device.toStdString()) == "cdc_acm";
#else
    return false;
#endif
}
} // namespace

void configureReceiverLine(QSerialPort& port)
{
    // Results are not examined: a pseudo-terminal, for one, has no modem lines.
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
    port.setDataTerminalReady(false);
    port.setRequestToSend(false);
}

SerialBytePort::SerialBytePort(std::function<std::int64_t()> nowNs, QObject* parent)
    : BytePort(parent)
    , nowNs_(std::move(nowNs))
    , baud_(kBaud)
{
    connect(&port_, &QSerialPort::readyRead, this, &SerialBytePort::onReadyRead);
    connect(&port_, &QSerialPort::errorOccurred, this, &SerialBytePort::onError);
}

SerialBytePort::~SerialBytePort()
{
    close();
}

PortOpenResult SerialBytePort::open(const QString& device)
{
    close();
    port_.setPortName(device);
    // QSerialPort opens exclusively (lock file and TIOCEXCL on Unix, share mode 0 on Windows).
    if (!port_.open(QIODevice::ReadOnly)) {
        const PortOpenResult failed = diagnoseOpenFailure(device, port_.error(), port_.errorString());
        port_.clearError();
        return failed;
    }
    // A port without modem lines (a Bluetooth serial port, some USB drivers, a
    // pseudo-terminal under Wine) refuses the DTR, RTS and hand-flow calls;
    // on Windows Qt reports that as an error like a read's, which must not end
    // the reading that has just begun.
    configuring_ = true;
    port_.setBaudRate(kBaud);
    configureReceiverLine(port_);
    configuring_ = false;
    port_.clearError();
    askForLowLatency(port_);
    // What waited at the port before it was opened (a pseudo-terminal, ser2net,
    // a receiver that queues) is old: taken for fresh, it would name seconds long past.
    discardInput();
    baud_ = kBaud;
    lastArrivalNs_ = 0;
    stamper_ = {};
    stamper_.restart(nowNs_(), kBaud);
    if (deliversAtOnce(device))
        stamper_.deliversAtOnce();
    if (pulse_)
        pulse_->watch(port_, device);
    return {};
}

void SerialBytePort::setBaudRate(int baud)
{
    configuring_ = true;
    port_.setBaudRate(baud);
    configuring_ = false;
    discardInput();
    baud_ = baud;
    stamper_.restart(nowNs_(), baud);
    dropBuffered();
}

void SerialBytePort::dropBuffered()
{
    chunks_.clear();
    offset_ = 0;
    buffered_ = 0;
}

void SerialBytePort::close()
{
    if (port_.isOpen())
        closeDevice();
    dropBuffered();
}

void SerialBytePort::closeDevice()
{
    // The pulse's reader uses the port's handle: it ends first.
    if (pulse_)
        pulse_->stop();
    port_.close();
}

bool SerialBytePort::isOpen() const
{
    return port_.isOpen();
}

void SerialBytePort::onReadyRead()
{
    const std::int64_t now = nowNs_();
    QByteArray bytes = port_.readAll();
    if (bytes.isEmpty())
        return;
    const core::ArrivalStamper::Chunk stamps = stamper_.chunk(static_cast<std::size_t>(bytes.size()), now);
    // What waited at the port before the open and slipped past the flush is old.
    if (stamps.waited)
        return;
    lastArrivalNs_ = now;
    buffered_ += static_cast<std::size_t>(bytes.size());
    chunks_.push_back({std::move(bytes), stamps});
    const Chunk& chunk = chunks_.back();
    for (qsizetype i = 0; i < chunk.bytes.size(); ++i)
        arrived(chunk.bytes[i], stamps.stampOf(static_cast<std::size_t>(i)));
    // Like a port whose buffer overflows, the oldest bytes give way.
    while (buffered_ > kMaxBuffered && !chunks_.empty()) {
        buffered_ -= static_cast<std::size_t>(chunks_.front().bytes.size()) - offset_;
        chunks_.pop_front();
        offset_ = 0;
    }
    emit bytesArrived();
}

bool SerialBytePort::takeByte(char& byte, std::int64_t& arrivalNs)
{
    if (chunks_.empty())
        return false;
    const Chunk& chunk = chunks_.front();
    const auto size = static_cast<std::size_t>(chunk.bytes.size());
    byte = chunk.bytes[static_cast<qsizetype>(offset_)];
    arrivalNs = chunk.stamps.stampOf(offset_);
    --buffered_;
    if (++offset_ == size) {
        chunks_.pop_front();
        offset_ = 0;
    }
    return true;
}

void SerialBytePort::onError(QSerialPort::SerialPortError error)
{
    if (!port_.isOpen())
        return;
    PortErrorContext context;
    context.configuring = configuring_;
#ifdef Q_OS_WIN
    context.windowsRules = true;
    context.stillListed = isListed(port_.portName());
#endif
    // Bytes since the last reopen: the port works, so a later error starts the count afresh.
    if (lastArrivalNs_ != 0)
        reopens_ = 0;
    context.reopensWithoutData = reopens_;
    switch (portErrorAction(error, context)) {
    case PortErrorAction::Ignore:
        return;
    case PortErrorAction::Lost:
        closeDevice();
        emit lost();
        return;
    case PortErrorAction::Reopen:
        // Not inside QSerialPort's own notification.
        if (!reopenPending_) {
            reopenPending_ = true;
            ++reopens_;
            QMetaObject::invokeMethod(this, &SerialBytePort::reopen, Qt::QueuedConnection);
        }
        return;
    }
}

void SerialBytePort::discardInput()
{
#ifdef Q_OS_WIN
    // PurgeComm would abort the pending read, and Qt takes the aborted read for
    // a lost port: what waits is read and dropped instead.
    port_.readAll();
#else
    port_.clear(QSerialPort::Input);
#endif
}

bool SerialBytePort::isListed(const QString& portName)
{
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    return std::any_of(ports.begin(), ports.end(), [&portName](const QSerialPortInfo& info) {
        return info.portName().compare(portName, Qt::CaseInsensitive) == 0;
    });
}

void SerialBytePort::reopen()
{
    reopenPending_ = false;
    // Closed or lost meanwhile: nothing to take up again.
    if (!port_.isOpen())
        return;
    const QString device = port_.portName();
    const int baud = baud_;
    if (!open(device)) {
        emit lost();
        return;
    }
    if (baud != baud_)
        setBaudRate(baud);
}

} // namespace platform
