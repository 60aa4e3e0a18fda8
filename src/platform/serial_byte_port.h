#pragma once
#include "core/arrival_stamps.h"
#include "platform/byte_port.h"

#include <QByteArray>
#include <QSerialPort>

#include <cstdint>
#include <deque>
#include <functional>

namespace platform {

class DcdPulseSource;

// A receiver's line on an open port: 8N1, no flow control, DTR and RTS off;
// the speed stays as it is.
void configureReceiverLine(QSerialPort& port);

class SerialBytePort : public BytePort {
    Q_OBJECT
public:
    // `nowNs` stamps each delivery; it must be the monotonic clock the window uses.
    explicit SerialBytePort(std::function<std::int64_t()> nowNs, QObject* parent = nullptr);
    // Closes the port, the pulse's reader first.
    ~SerialBytePort() override;

    PortOpenResult open(const QString& device) override;
    void setBaudRate(int baud) override;
    int baudRate() const override { return baud_; }
    void close() override;
    bool isOpen() const override;
    bool takeByte(char& byte, std::int64_t& arrivalNs) override;
    std::int64_t lastArrivalNs() const override { return lastArrivalNs_; }
    bool stampsOnArrival() const override { return stamper_.stampsOnArrival(); }
    // The receiver's pulse on the DCD line of the port, watched while it is open.
    void watchPulse(DcdPulseSource* pulse) { pulse_ = pulse; }

    // What is held while nothing reads: at 4800 baud more than two minutes of data.
    static constexpr std::size_t kMaxBuffered = 64 * 1024;

private:
    struct Chunk {
        QByteArray bytes;
        core::ArrivalStamper::Chunk stamps;
    };
    void onReadyRead();
    void dropBuffered();
    // Throws away what waits to be read, without disturbing the reading itself.
    void discardInput();
    void onError(QSerialPort::SerialPortError error);
    void closeDevice();
    // Windows: reading ended by an error while the port is still there.
    void reopen();
    static bool isListed(const QString& portName);

    QSerialPort port_;
    std::function<std::int64_t()> nowNs_;
    std::deque<Chunk> chunks_;
    std::size_t offset_ = 0;   // bytes of chunks_.front() already taken
    std::size_t buffered_ = 0; // bytes in chunks_ not yet taken
    std::int64_t lastArrivalNs_ = 0;
    core::ArrivalStamper stamper_;
    int baud_ = 0;
    bool configuring_ = false; // a setting is being changed: its errors are not a read's
    bool reopenPending_ = false;
    int reopens_ = 0; // reopened without a byte since
    DcdPulseSource* pulse_ = nullptr;
};

} // namespace platform
