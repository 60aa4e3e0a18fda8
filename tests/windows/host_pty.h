#pragma once
// A receiver's serial port for the Windows tests under Wine: a pseudo-terminal
// on the Linux side behind COMn, made, fed and unplugged by tests/windows/pty_host.py,
// which runs the test and answers its requests on standard input.
#include <QByteArray>
#include <QString>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace testdata {

class HostPty {
public:
    // COMn, a serial port without modem lines, as Wine makes of a pseudo-terminal.
    explicit HostPty(int number)
        : number_(number)
    {
        ask("open");
    }
    ~HostPty()
    {
        if (plugged_)
            ask("close");
    }
    HostPty(const HostPty&) = delete;
    HostPty& operator=(const HostPty&) = delete;

    QString portName() const { return QStringLiteral("COM%1").arg(number_); }
    // The bytes at the pace of a 4800 baud line, as a receiver sends them;
    // returns when the last is out.
    void send(const QByteArray& bytes) { ask("line", bytes.toHex().toStdString()); }
    // The bytes at once, as what piled up while nobody read.
    void sendPiledUp(const QByteArray& bytes) { ask("send", bytes.toHex().toStdString()); }
    // The receiver unplugged: the terminal is closed and COMn is gone.
    void unplug()
    {
        ask("close");
        plugged_ = false;
    }
    // Plugged in again: a new terminal behind the same COMn.
    void plugIn()
    {
        ask("open");
        plugged_ = true;
    }

private:
    void ask(const char* what, const std::string& bytes = {})
    {
        std::string request = std::string("@pty ") + what + " " + std::to_string(number_);
        if (!bytes.empty())
            request += " " + bytes;
        std::printf("%s\n", request.c_str());
        std::fflush(stdout);
        char answer[256] = {};
        if (!std::fgets(answer, sizeof answer, stdin))
            throw std::runtime_error("no answer from pty_host.py (run the test through it)");
        if (std::string(answer).rfind("ok", 0) != 0)
            throw std::runtime_error("pty_host.py: " + std::string(answer));
    }

    int number_;
    bool plugged_ = true;
};

} // namespace testdata
