#pragma once
// The receiver's pulse as the window gets it: each change of the DCD line,
// stamped on the monotonic clock and the PC's UTC clock at once, delivered in
// the window's thread; and what can be said of the line. The window tests and
// the benchmark put sources of their own in.
#include "core/pulse.h"

#include <QObject>
#include <QString>

#include <memory>

class QSerialPort;

namespace platform {

class PulseSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PulseSource() override = default;

    virtual core::PulseLine line() const = 0;
    // The USB bridge the port is on, and its reporting delay.
    virtual core::PulseBridge bridge() const { return {}; }

signals:
    void edge(const core::PulseEdge& edge);
    // line() has changed.
    void lineChanged();
};

// The DCD line of the port SerialBytePort has open (Linux: TIOCMIWAIT or
// /dev/ppsN; Windows: GetCommModemStatus), read by a thread of its own.
class DcdPulseSource : public PulseSource {
    Q_OBJECT
public:
    explicit DcdPulseSource(QObject* parent = nullptr);
    ~DcdPulseSource() override;

    // The port has just opened `device`: its DCD line is watched from now on.
    void watch(QSerialPort& port, const QString& device);
    // The port is about to close: returns once nothing reads its line any more.
    void stop();

    core::PulseLine line() const override { return line_; }
    core::PulseBridge bridge() const override { return bridge_; }

private:
    void setLine(core::PulseLine line);

    struct Reader;
    std::unique_ptr<Reader> reader_;
    core::PulseLine line_ = core::PulseLine::None;
    core::PulseBridge bridge_;
    // Edges of an earlier watch still on their way are dropped.
    int watch_ = 0;
};

} // namespace platform
