// The tray icon's look per state: colour, tooltip, the dot drawn into the icon,
// and the close that hides only while keeping and only with an icon to return by.
#include "ui/clock_status_line.h"
#include "ui/keeping_tray.h"

#include <QApplication>
#include <QPainter>
#include <QTest>

#include <optional>

using State = ui::KeepingTray::State;
Q_DECLARE_METATYPE(State)

class KeepingTrayTest : public QObject {
    Q_OBJECT
private slots:
    void looksPerState_data();
    void looksPerState();
    void withoutANotificationAreaClosingEnds();
    void toolTipSaysWhatThePulseDoes();
    void picture();
};

void KeepingTrayTest::looksPerState_data()
{
    QTest::addColumn<State>("state");
    QTest::addColumn<qint64>("offsetNs"); // -1: none
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QString>("toolTip");
    QTest::newRow("kept") << State::Kept << qint64{-31'000'000} << QColor(40, 170, 60)
                          << QStringLiteral("sattakt: PC-Uhr wird nachgeführt\nPC-Uhr zu GPS: -0,031 s");
    QTest::newRow("kept, no offset yet") << State::Kept << qint64{-1} << QColor(40, 170, 60)
                                         << QStringLiteral("sattakt: PC-Uhr wird nachgeführt");
    QTest::newRow("no fix") << State::NoFix << qint64{4'000'000} << QColor(235, 190, 0)
                            << QStringLiteral("sattakt: kein GPS-Empfang\nPC-Uhr zu GPS: +0,004 s");
    QTest::newRow("no data") << State::NoData << qint64{-1} << QColor(210, 40, 40)
                             << QStringLiteral("sattakt: keine Daten vom Empfänger");
    QTest::newRow("not connected") << State::NotConnected << qint64{-1} << QColor(140, 140, 140)
                                   << QStringLiteral("sattakt: nicht verbunden");
}

void KeepingTrayTest::looksPerState()
{
    QFETCH(State, state);
    QFETCH(qint64, offsetNs);
    QFETCH(QColor, colour);
    QFETCH(QString, toolTip);
    const std::optional<std::int64_t> offset = offsetNs == -1 ? std::nullopt : std::optional<std::int64_t>(offsetNs);
    QCOMPARE(ui::KeepingTray::stateColour(state), colour);
    QCOMPARE(ui::KeepingTray::stateToolTip(state, offset), toolTip);
    ui::KeepingTray tray(QIcon{});
    tray.setState(state, offset);
    QCOMPARE(tray.state(), state);
    QCOMPARE(tray.toolTip(), toolTip);
    // The dot sits in the lower right corner, in the state's colour.
    const QImage image = ui::KeepingTray::stateIcon(QIcon{}, state).pixmap(32, 32).toImage();
    QCOMPARE(image.pixelColor(24, 24).rgb(), colour.rgb());
    QVERIFY(image.pixelColor(4, 4).rgb() != colour.rgb());
}

void KeepingTrayTest::withoutANotificationAreaClosingEnds()
{
    // Offscreen there is no notification area: nothing shown, the close is not taken.
    if (ui::KeepingTray::available())
        QSKIP("this desktop has a notification area");
    ui::KeepingTray tray(QIcon{});
    tray.setVisible(true);
    QVERIFY(!tray.visible());
    QVERIFY(!tray.takeClose(true));
    QVERIFY(!tray.takeClose(false));
}

// With SATTAKT_PICTURE_DIR set: the four states on the program icon, side by side.
void KeepingTrayTest::picture()
{
    const QByteArray dir = qgetenv("SATTAKT_PICTURE_DIR");
    if (dir.isEmpty())
        QSKIP("SATTAKT_PICTURE_DIR not set");
    QIcon program;
    for (int size : {16, 24, 32, 48, 64})
        program.addFile(QStringLiteral(SATTAKT_ICON_DIR "/%1x%1/de.sattakt.sattakt.png").arg(size));
    QImage strip(4 * 56 + 4 * 28, 64, QImage::Format_ARGB32);
    strip.fill(Qt::lightGray);
    QPainter p(&strip);
    int x = 4;
    for (State s : {State::Kept, State::NoFix, State::NoData, State::NotConnected}) {
        p.drawPixmap(x, 8, ui::KeepingTray::stateIcon(program, s).pixmap(48, 48));
        p.drawPixmap(x + 52, 24, ui::KeepingTray::stateIcon(program, s).pixmap(16, 16));
        x += 84;
    }
    p.end();
    QVERIFY(strip.save(QString::fromLocal8Bit(dir) + QStringLiteral("/sattakt-tray.png")));
}

void KeepingTrayTest::toolTipSaysWhatThePulseDoes()
{
    using State = ui::KeepingTray::State;
    QCOMPARE(
        ui::KeepingTray::stateToolTip(State::Kept, 40'000, QStringLiteral("PPS: ja (DCD), Streuung 0,04 ms")),
        QStringLiteral("sattakt: PC-Uhr wird nachgeführt\nPC-Uhr zu GPS: +0,000 s\nPPS: ja (DCD), Streuung 0,04 ms"));
    ui::KeepingTray tray(QIcon{});
    tray.setState(State::NoFix, std::nullopt, QStringLiteral("kein PPS (Treiber meldet DCD nicht)"));
    QCOMPARE(tray.toolTip(), QStringLiteral("sattakt: kein GPS-Empfang\nkein PPS (Treiber meldet DCD nicht)"));
    // What the window hands it: the status line's word, or else why there is none.
    core::PulseReport report;
    report.line = core::PulseLine::NoDcd;
    QCOMPARE(ui::pulseLine(report), QStringLiteral("kein PPS (Treiber meldet DCD nicht)"));
    report.line = core::PulseLine::Watched;
    report.status.state = core::PulseStatus::State::Steady;
    report.status.scatterNs = 40'000;
    QCOMPARE(ui::pulseLine(report), QStringLiteral("PPS: ja (DCD), Streuung 0,04 ms"));
}

QTEST_MAIN(KeepingTrayTest)
#include "keeping_tray_test.moc"
