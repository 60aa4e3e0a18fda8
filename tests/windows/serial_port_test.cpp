// SerialBytePort on Windows' serial API as Wine gives it, on pseudo-terminals:
// a port without modem lines (DTR, RTS and the hand-flow calls fail there, as
// on Bluetooth serial ports and some USB drivers), a speed change, bytes that
// waited before the open, an unplugged receiver and one plugged in again, and
// a port that is not there.
#include "host_pty.h"
#include "platform/clock_setter.h"
#include "platform/pulse_source.h"
#include "platform/serial_byte_port.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr int kComNumber = 5; // the end-to-end test uses COM3 in the same prefix

const QByteArray kRmc = "$GPRMC,123519.000,A,4807.0380,N,01131.0000,E,0.0,0.0,150624,,,A*65\r\n";

// Waits for something the system does, the event loop running; false after `ms`.
bool waitFor(const std::function<bool()>& done, int ms = 5000)
{
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

// The port as the window uses it: everything that arrives is taken at once.
struct Reader {
    platform::SerialBytePort port{platform::steadyNowNs};
    QByteArray received;
    bool lost = false;

    Reader()
    {
        QObject::connect(&port, &platform::BytePort::bytesArrived, [this] {
            char byte = 0;
            std::int64_t stamp = 0;
            while (port.takeByte(byte, stamp))
                received += byte;
        });
        QObject::connect(&port, &platform::BytePort::lost, [this] { lost = true; });
    }
};

TEST(SerialPort, ReceivesOnAPortWithoutModemLinesAlsoAfterASpeedChange)
{
    testdata::HostPty pty(kComNumber);
    Reader reader;
    const platform::PortOpenResult opened = reader.port.open(pty.portName());
    ASSERT_EQ(opened.problem, platform::PortProblem::None) << opened.detail.toStdString();
    pty.send(kRmc);
    EXPECT_TRUE(waitFor([&] { return reader.received.size() >= kRmc.size(); })) << reader.received.toStdString();
    EXPECT_EQ(reader.received, kRmc);
    EXPECT_FALSE(reader.lost);
    EXPECT_TRUE(reader.port.isOpen());

    // The line-speed search: a new speed, and reading goes on.
    reader.port.setBaudRate(9600);
    reader.received.clear();
    pty.send(kRmc);
    EXPECT_TRUE(waitFor([&] { return reader.received.size() >= kRmc.size(); })) << reader.received.toStdString();
    EXPECT_EQ(reader.received, kRmc);
    EXPECT_EQ(reader.port.baudRate(), 9600);
    EXPECT_FALSE(reader.lost);
}

TEST(SerialPort, ThePulsesReaderLooksAtThePortWithoutDisturbingTheReading)
{
    testdata::HostPty pty(kComNumber);
    Reader reader;
    platform::DcdPulseSource pulse;
    reader.port.watchPulse(&pulse);
    const platform::PortOpenResult opened = reader.port.open(pty.portName());
    ASSERT_EQ(opened.problem, platform::PortProblem::None) << opened.detail.toStdString();
    // A pseudo-terminal has no modem lines: GetCommModemStatus refuses, or tells
    // of a line that never changes; either way no edge and no failure.
    const core::PulseLine line = pulse.line();
    EXPECT_TRUE(line == core::PulseLine::NoDcd || line == core::PulseLine::Watched) << static_cast<int>(line);
    int edges = 0;
    QObject::connect(&pulse, &platform::PulseSource::edge, [&] { ++edges; });
    pty.send(kRmc);
    EXPECT_TRUE(waitFor([&] { return reader.received.size() >= kRmc.size(); })) << reader.received.toStdString();
    EXPECT_EQ(reader.received, kRmc);
    EXPECT_EQ(edges, 0);
    EXPECT_NE(pulse.line(), core::PulseLine::Unreadable);
    // Closing ends the reader first: nothing looks at the handle once it is gone.
    reader.port.close();
    EXPECT_EQ(pulse.line(), core::PulseLine::None);
}

TEST(SerialPort, WhatWaitedBeforeTheOpenNeverArrives)
{
    testdata::HostPty pty(kComNumber);
    // Six seconds of sentences at 4800 baud sent to nobody: old when the port opens.
    pty.sendPiledUp(kRmc.repeated(40));
    Reader reader;
    ASSERT_EQ(reader.port.open(pty.portName()).problem, platform::PortProblem::None);
    const QByteArray fresh = "$GPGGA,123520.000,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*53\r\n";
    pty.send(fresh);
    EXPECT_TRUE(waitFor([&] { return reader.received.endsWith(fresh); })) << reader.received.toStdString();
    EXPECT_EQ(reader.received, fresh);
}

TEST(SerialPort, UnpluggedIsLostAndPluggedInAgainReadsAgain)
{
    testdata::HostPty pty(kComNumber);
    Reader reader;
    ASSERT_EQ(reader.port.open(pty.portName()).problem, platform::PortProblem::None);
    pty.send(kRmc);
    ASSERT_TRUE(waitFor([&] { return reader.received == kRmc; }));

    pty.unplug();
    EXPECT_TRUE(waitFor([&] { return reader.lost; }));
    EXPECT_FALSE(reader.port.isOpen());

    pty.plugIn();
    reader.lost = false;
    reader.received.clear();
    ASSERT_EQ(reader.port.open(pty.portName()).problem, platform::PortProblem::None);
    pty.send(kRmc);
    EXPECT_TRUE(waitFor([&] { return reader.received == kRmc; })) << reader.received.toStdString();
    EXPECT_FALSE(reader.lost);
}

TEST(SerialPort, APortThatIsNotThereSaysSo)
{
    // (That Windows opens a port for one program at a time, "belegt", Wine does not show: it lets a second open.)
    Reader missing;
    EXPECT_EQ(missing.port.open(QStringLiteral("COM40")).problem, platform::PortProblem::Missing);
    EXPECT_FALSE(missing.port.isOpen());
    EXPECT_FALSE(missing.lost);
}

} // namespace
