// sattakt: GPS time and position from a receiver on a serial port.
#include "app/command_line.h"
#include "app/display_check.h"
#include "core/clock_keeper.h"
#include "platform/clock_setter.h"
#include "platform/elevated_clock_setting.h"
#include "platform/pulse_source.h"
#include "platform/raised_rights.h"
#include "platform/receiver_delay.h"
#include "platform/serial_byte_port.h"
#include "platform/termination.h"
#include "platform/zone_source.h"
#include "ui/form.h"
#include "ui/keeping_tray.h"
#include "ui/system_collaborators.h"

#ifdef Q_OS_LINUX
#include "core/autostart.h"
#include "core/time_daemon.h"
#include "platform/autostart_linux.h"
#include "platform/time_daemon_linux.h"
#endif

#include "sattakt_version.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSessionManager>
#include <QSettings>
#include <QStyleFactory>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <string>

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

// Automatic synchronisation that a setting left off and could not switch on
// again: said on standard error, and in a box where the user still sees one.
void tellSyncStayedOff(const QString& text, bool box)
{
    if (text.isEmpty())
        return;
    std::fputs((QStringLiteral("sattakt: ") + text + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
    if (box)
        showMessage(text);
}

// A whole number from `minimum` to `maximum`, starting at `current`; nothing when cancelled.
std::optional<int> askNumber(const QString& title, const QString& text, int minimum, int maximum, int current)
{
    QInputDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(title);
    dialog.setLabelText(text);
    dialog.setInputMode(QInputDialog::IntInput);
    dialog.setIntRange(minimum, maximum);
    dialog.setIntValue(current);
    dialog.setOkButtonText(QStringLiteral("OK"));
    dialog.setCancelButtonText(QStringLiteral("Abbrechen"));
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.intValue();
}

std::optional<int> askReceiverDelay(const QString& text, int currentMs)
{
    return askNumber(QStringLiteral("Empfängerverzögerung"), text, platform::kMinReceiverDelayMs,
                     platform::kMaxReceiverDelayMs, currentMs);
}

std::optional<int> askKeepThreshold(const QString& text, int currentMs)
{
    return askNumber(QStringLiteral("Nachführschwelle"), text, core::kMinKeepThresholdMs, core::kMaxKeepThresholdMs,
                     currentMs);
}

// The icon in every size the desktop has, from the program's resources.
QIcon windowIcon()
{
    QIcon icon;
    const QDir sizes(QStringLiteral(":/icons/hicolor"));
    for (const QString& size : sizes.entryList(QDir::Dirs))
        icon.addFile(sizes.filePath(size) + QStringLiteral("/de.sattakt.sattakt.png"));
    return icon;
}

} // namespace

int main(int argc, char** argv)
{
#ifdef Q_OS_WIN
    // The elevated copy the window started to set the clock: sets it and ends,
    // without a window and without reading the rest of the command line.
    if (const std::optional<int> exitCode = platform::elevatedClockSetting(argc, argv))
        return *exitCode;
#endif

    platform::dropUserChosenPathsWhenRaised();
    // Before the application object: --help needs no display.
    app::Options options;
    if (const std::optional<int> exitCode = app::handleCommandLine(argc, argv, options))
        return *exitCode;

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // Decided before the application object, which would abort without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QString platform = app::requestedPlatform(arguments, qEnvironmentVariable("QT_QPA_PLATFORM"));
    if (!app::displayConfigured(platform, qEnvironmentVariable("DISPLAY"), qEnvironmentVariable("WAYLAND_DISPLAY"))) {
        std::fputs((app::noDisplayText({}) + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
        return 1;
    }
#endif
    // A display that is set but cannot be reached shows only while Qt starts.
    app::catchMissingDisplay();
    Application app(argc, argv);
    app::stopCatchingMissingDisplay();
    QApplication::setApplicationName(QStringLiteral("sattakt"));
    QApplication::setApplicationDisplayName(QStringLiteral("sattakt"));
    QApplication::setApplicationVersion(QStringLiteral(SATTAKT_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("de.sattakt.sattakt"));
    QApplication::setWindowIcon(windowIcon());
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    // End-to-end tests read what the window shows from this file.
    std::unique_ptr<QFile> traceFile;
    const QString tracePath = qEnvironmentVariable("SATTAKT_TRACE");
    if (!tracePath.isEmpty()) {
        traceFile = std::make_unique<QFile>(tracePath);
        if (!traceFile->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            traceFile.reset();
    }

    // The receiver's pulse on DCD, watched while the port is open; it outlives the port.
    platform::DcdPulseSource pulse;
    platform::SerialBytePort port(platform::steadyNowNs);
    port.watchPulse(&pulse);
    platform::QtZoneSource zone;
    const std::unique_ptr<platform::ClockSetter> clockSetter = platform::makeSystemClockSetter();
    ui::Collaborators collaborators = ui::systemCollaborators(port, zone, *clockSetter);
    collaborators.pulse = &pulse;
    collaborators.message = showMessage;
    collaborators.ask = ask;
    // Receiver delays, per receiver, in the user's settings.
    QSettings settings(QStringLiteral("sattakt"), QStringLiteral("sattakt"));
    platform::ReceiverDelayStore delayStore(settings);
    collaborators.delayStore = &delayStore;
    collaborators.receiverDelayForRun = options.receiverDelayMs;
    collaborators.askReceiverDelay = askReceiverDelay;
    collaborators.terminate = [] { QCoreApplication::exit(0); };
    // Keeping the clock: the command line wins for the run, else the menu's last choice.
    const QString keepKey = QStringLiteral("Nachfuehren/an");
    collaborators.keepClock = options.keepClock || settings.value(keepKey, false).toBool();
    const QString thresholdKey = QStringLiteral("Nachfuehren/schwelle");
    collaborators.keepThresholdMs =
        options.keepThresholdMs.value_or(std::clamp(settings.value(thresholdKey, core::kDefaultKeepThresholdMs).toInt(),
                                                    core::kMinKeepThresholdMs, core::kMaxKeepThresholdMs));
    collaborators.askKeepThreshold = askKeepThreshold;
    collaborators.rememberKeepThreshold = [&settings, thresholdKey](int ms) {
        settings.setValue(thresholdKey, ms);
        settings.sync();
    };
    // Started with the desktop, nobody clicks: keeping begins as the port delivers.
    collaborators.keepFromStart = options.keepClock && options.connect;
    collaborators.rememberKeeping = [&settings, keepKey](bool on) {
        settings.setValue(keepKey, on);
        settings.sync();
    };
    collaborators.programIcon = [] { return QApplication::windowIcon(); };
#ifdef Q_OS_LINUX
    // The time daemon: the command line wins for the run, else the menu's last
    // choice. The way given last is the menu item's way from then on.
    const platform::StoredTimeDaemon storedDaemon = platform::storedTimeDaemon(settings);
    const core::TimeDaemonWay daemonWay = options.timeDaemon.value_or(storedDaemon.way);
    if (options.timeDaemon)
        platform::storeTimeDaemon(settings, daemonWay, std::nullopt);
    platform::TimeDaemonFeed timeDaemon(daemonWay);
    QString timeDaemonProblem;
    if (options.timeDaemon || storedDaemon.on)
        timeDaemonProblem = timeDaemon.open();
    collaborators.timeDaemonWay = QString::fromStdString(core::timeDaemonWayName(daemonWay));
    collaborators.timeDaemonFeed = [&timeDaemon](std::int64_t gpsUtcNs, std::int64_t pcUtcNs, bool pulse) {
        timeDaemon.write(gpsUtcNs, pcUtcNs, pulse);
    };
    collaborators.timeDaemonFed = [&timeDaemon] { return timeDaemon.isOpen(); };
    collaborators.feedTimeDaemon = [&timeDaemon, &settings](bool on) {
        QString why;
        if (on)
            why = timeDaemon.open();
        else
            timeDaemon.close();
        if (why.isEmpty())
            platform::storeTimeDaemon(settings, timeDaemon.way(), on);
        return why;
    };
    // The autostart entry names this copy by its full path (installed or a
    // build's) and is read back: the item is on only while its command line
    // would start sattakt connected.
    const auto autostartProblem = [](std::optional<int> portNumber) {
        const std::optional<QString> text = platform::readAutostart();
        if (!text)
            return QStringLiteral("Er lässt sich nicht lesen.");
        const auto command = core::autostartCommand(text->toStdString());
        if (!command)
            return QStringLiteral("Er enthält keine lesbare Befehlszeile.");
        QStringList arguments;
        for (const std::string& argument : *command)
            arguments << QString::fromStdString(argument);
        return app::autostartCommandProblem(arguments, portNumber);
    };
    collaborators.startsWithDesktop = [autostartProblem] {
        return platform::autostartEnabled() && autostartProblem(std::nullopt).isEmpty();
    };
    collaborators.startWithDesktop = [autostartProblem](bool on, int portNumber) {
        if (!on)
            return platform::removeAutostart();
        core::AutostartOptions entry;
        entry.program = QCoreApplication::applicationFilePath().toStdString();
        entry.portNumber = portNumber;
        if (const QString why = platform::writeAutostart(QString::fromStdString(core::autostartEntry(entry)));
            !why.isEmpty())
            return why;
        const QString problem = autostartProblem(portNumber);
        if (problem.isEmpty())
            return QString();
        platform::removeAutostart();
        return QStringLiteral("Der Eintrag für den Start mit dem Desktop (%1) würde sattakt nicht starten und ist "
                              "wieder entfernt. %2")
            .arg(platform::autostartPath(), problem);
    };
#endif
    if (traceFile) {
        collaborators.trace = [file = traceFile.get()](const QString& line) {
            file->write((line + QLatin1Char('\n')).toUtf8());
        };
    }

    const bool keepAtStart = collaborators.keepClock;
    ui::TForm1 form(std::move(collaborators));
    app.onError = [&form] { form.OnError(); };
    // Asked to end from outside (a signal, the window destroyed by another X
    // client): end as when the window is closed, the port released.
    bool signalled = false;
    platform::onTerminationRequest([&form, &signalled] {
        signalled = true;
        form.close();
    });
#ifndef QT_NO_SESSIONMANAGER
    // The session ends (logout): the display may be gone before the signal comes.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app,
                     [&clockSetter](QSessionManager&) { tellSyncStayedOff(clockSetter->resumePausedSync(), false); });
#endif
    if (options.portNumber)
        form.Edit1->setText(QString::number(*options.portNumber));
    // Started with the desktop: only the tray icon where there is one, else the window minimised.
    if (!options.startMinimized)
        form.show();
    else if (!(ui::KeepingTray::available() && keepAtStart))
        form.showMinimized();
    platform::onNativeWindowDestroyed(form.winId(), [&form] { form.close(); });
#ifdef Q_OS_LINUX
    if (!timeDaemonProblem.isEmpty())
        QMetaObject::invokeMethod(
            &form, [problem = timeDaemonProblem] { showMessage(problem); }, Qt::QueuedConnection);
#endif
    if (options.connect)
        form.Button1->click();
    const int status = QApplication::exec();
    // Every way out (the window closed, a signal, the watchdog, an error)
    // comes here: a setting that switched automatic synchronisation off for
    // a moment must not leave it off for good.
    tellSyncStayedOff(clockSetter->resumePausedSync(), !signalled);
    return status;
}
