// sattakt: GPS time and position from a receiver on a serial port.
#include "platform/clock_setter.h"
#include "platform/port_naming.h"
#include "platform/serial_byte_port.h"
#include "platform/zone_source.h"
#include "ui/form.h"
#include "ui/qt_poll_timer.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QMessageBox>
#include <QStyleFactory>
#include <QTextStream>

#include <chrono>
#include <exception>
#include <functional>

namespace {

// Qt does not carry exceptions through its event loop: whatever a handler lets
// escape ends here and goes to the window's error hook.
class Application : public QApplication {
public:
    using QApplication::QApplication;
    std::function<void()> onError;

    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            if (onError)
                onError();
            return false;
        }
    }
};

std::int64_t monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void showMessage(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), text, QMessageBox::Ok);
    box.exec();
}

} // namespace

int main(int argc, char** argv)
{
    Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("sattakt"));
    QApplication::setApplicationDisplayName(QStringLiteral("sattakt"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    // End-to-end tests read what the window shows from this file.
    std::unique_ptr<QFile> traceFile;
    const QString tracePath = qEnvironmentVariable("SATTAKT_TRACE");
    if (!tracePath.isEmpty()) {
        traceFile = std::make_unique<QFile>(tracePath);
        if (!traceFile->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            traceFile.reset();
    }

    platform::SerialBytePort port(monotonicNs);
    platform::QtZoneSource zone;
    const std::unique_ptr<platform::ClockSetter> clockSetter = platform::makeSystemClockSetter();
    ui::Collaborators collaborators;
    collaborators.port = &port;
    collaborators.makeTimer = [] { return std::make_unique<ui::QtPollTimer>(); };
    collaborators.monotonicNs = monotonicNs;
    collaborators.wallUtcMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    collaborators.zone = &zone;
    collaborators.clockSetter = clockSetter.get();
    collaborators.message = showMessage;
    collaborators.terminate = [] { QCoreApplication::exit(0); };
    collaborators.deviceForPort = platform::deviceForPort;
    if (traceFile) {
        collaborators.trace = [file = traceFile.get()](const QString& line) {
            file->write((line + QLatin1Char('\n')).toUtf8());
        };
    }

    ui::TForm1 form(std::move(collaborators));
    app.onError = [&form] { form.OnError(); };
    form.show();
    return QApplication::exec();
}
