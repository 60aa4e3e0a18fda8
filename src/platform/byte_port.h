#pragma once
// The receiver's byte stream. The window reads it one byte at a time, and only
// while an intake is active; everything else stays buffered here.
#include "platform/port_problem.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

namespace platform {

class BytePort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~BytePort() override = default;

    // Exclusive open at 4800 baud 8N1, no flow control, DTR and RTS off; if it
    // fails, why.
    virtual PortOpenResult open(const QString& device) = 0;
    // Another line speed; bytes received at the old one are dropped.
    virtual void setBaudRate(int baud) = 0;
    virtual int baudRate() const = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // The oldest byte not yet taken, with the monotonic time (ns) it arrived;
    // false when none is waiting.
    virtual bool takeByte(char& byte, std::int64_t& arrivalNs) = 0;
    // Monotonic time (ns) of the last delivery, 0 before the first.
    virtual std::int64_t lastArrivalNs() const = 0;

    // Sees every byte when it arrives, with the stamp takeByte gives it later,
    // whether or not anything reads it then.
    using ArrivalObserver = std::function<void(char byte, std::int64_t arrivalNs)>;
    void observeArrivals(ArrivalObserver observer) { observer_ = std::move(observer); }

protected:
    void arrived(char byte, std::int64_t arrivalNs)
    {
        if (observer_)
            observer_(byte, arrivalNs);
    }

signals:
    void bytesArrived();
    // The device went away (receiver unplugged) or can no longer be read.
    void lost();

private:
    ArrivalObserver observer_;
};

} // namespace platform
