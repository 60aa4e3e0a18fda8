// sattakt: GPS time and position from a receiver on a serial port.
#include "platform/clock_setter.h"
#include "platform/serial_byte_port.h"
#include "platform/termination.h"
#include "platform/zone_source.h"
#include "ui/form.h"
#include "ui/system_collaborators.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QStyleFactory>
#include <QTextStream>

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

void showMessage(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), text, QMessageBox::Ok);
    box.exec();
}

bool ask(const QString& text)
{
    QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(), text,
                    QMessageBox::Yes | QMessageBox::No);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Ja"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Nein"));
    // Enter or Escape leave the clock alone.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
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

    platform::SerialBytePort port(ui::steadyNowNs);
    platform::QtZoneSource zone;
    const std::unique_ptr<platform::ClockSetter> clockSetter = platform::makeSystemClockSetter();
    ui::Collaborators collaborators = ui::systemCollaborators(port, zone, *clockSetter);
    collaborators.message = showMessage;
    collaborators.ask = ask;
    collaborators.terminate = [] { QCoreApplication::exit(0); };
    if (traceFile) {
        collaborators.trace = [file = traceFile.get()](const QString& line) {
            file->write((line + QLatin1Char('\n')).toUtf8());
        };
    }

    ui::TForm1 form(std::move(collaborators));
    app.onError = [&form] { form.OnError(); };
    // Asked to end from outside (a signal, the window destroyed by another X
    // client): end as when the window is closed, the port released.
    platform::onTerminationRequest([&form] { form.close(); });
    form.show();
    platform::onNativeWindowDestroyed(form.winId(), [&form] { form.close(); });
    return QApplication::exec();
}
