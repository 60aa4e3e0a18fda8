// The tray icon's look per light: colour, tooltip, the dot drawn into the icon,
// and the close that hides only while keeping and only with an icon to return by.
#include "ui/clock_status_line.h"
#include "ui/keeping_tray.h"

#include <QApplication>
#include <QPainter>
#include <QTest>

#include <optional>

using Light = ui::KeepingTray::Light;
// Registers the enum as a meta type so that the "light" column can store it and QFETCH can read it
// back.
Q_DECLARE_METATYPE(Light)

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
    // Each row below must stream its values in this column order and with exactly these types,
    // hence the explicit qint64{...} and QString() in the rows.
    QTest::addColumn<Light>("light");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("offsetNs"); // -1: none
    QTest::addColumn<QString>("more");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QString>("toolTip");
    // -31'000'000 ns is -31 ms, expected as "-0,031 s": seconds with three decimals and a decimal
    // comma.
    QTest::newRow("kept") << Light::Green << QStringLiteral("PC-Uhr wird nachgeführt") << qint64{-31'000'000}
                          << QString() << QColor(40, 170, 60)
                          << QStringLiteral("sattakt: PC-Uhr wird nachgeführt\nPC-Uhr zu GPS: -0,031 s");
    // Without an offset its line is left out altogether, so the extra text follows the first line
    // directly.
    QTest::newRow("kept, no offset yet, the time daemon fed")
        << Light::Green << QStringLiteral("PC-Uhr wird nachgeführt") << qint64{-1}
        << QStringLiteral("GPS-Zeit an den Zeitdienst (SOCK)") << QColor(40, 170, 60)
        << QStringLiteral("sattakt: PC-Uhr wird nachgeführt\nGPS-Zeit an den Zeitdienst (SOCK)");
    // A positive offset is expected with its plus sign: 4'000'000 ns gives "+0,004 s".
    QTest::newRow("no fix") << Light::Yellow << QStringLiteral("kein GPS-Empfang") << qint64{4'000'000} << QString()
                            << QColor(235, 190, 0)
                            << QStringLiteral("sattakt: kein GPS-Empfang\nPC-Uhr zu GPS: +0,004 s");
    QTest::newRow("stopped") << Light::Red << QStringLiteral("Nachführen beendet: Keine Berechtigung")
                             << qint64{57'000'000} << QString() << QColor(210, 40, 40)
                             << QStringLiteral(
                                    "sattakt: Nachführen beendet: Keine Berechtigung\nPC-Uhr zu GPS: +0,057 s");
    // With neither offset nor extra text the tooltip is a single line, without a trailing line
    // break.
    QTest::newRow("not connected") << Light::Grey << QStringLiteral("nicht verbunden") << qint64{-1} << QString()
                                   << QColor(140, 140, 140) << QStringLiteral("sattakt: nicht verbunden");
}

void KeepingTrayTest::looksPerState()
{
    QFETCH(Light, light);
    QFETCH(QString, text);
    QFETCH(qint64, offsetNs);
    QFETCH(QString, more);
    QFETCH(QColor, colour);
    QFETCH(QString, toolTip);
    // The table marks "no offset" with -1, so a real offset of -1 ns cannot be a row here.
    const std::optional<std::int64_t> offset = offsetNs == -1 ? std::nullopt : std::optional<std::int64_t>(offsetNs);
    const core::TrayLook look{light, text.toStdString()};
    QCOMPARE(ui::KeepingTray::lightColour(light), colour);
    QCOMPARE(ui::KeepingTray::toolTipText(look, offset, more), toolTip);
    // The same look now goes through an instance, which must report the light and the text that
    // the static functions gave.
    ui::KeepingTray tray(QIcon{});
    tray.show(look, offset, more);
    QCOMPARE(tray.light(), light);
    QCOMPARE(tray.toolTip(), toolTip);
    // The dot sits in the lower right corner, in the light's colour.
    const QImage image = ui::KeepingTray::lightIcon(QIcon{}, light).pixmap(32, 32).toImage();
    // The coordinates count on a 32x32 image. rgb() leaves transparency out of the comparison.
    QCOMPARE(image.pixelColor(24, 24).rgb(), colour.rgb());
    // The opposite corner must differ, or an icon filled entirely with the light's colour would
    // pass too.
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
    // The close is refused for both arguments: with no icon to return by, the argument makes no
    // difference.
    QVERIFY(!tray.takeClose(true));
    QVERIFY(!tray.takeClose(false));
}

// With SATTAKT_PICTURE_DIR set: the four lights on the program icon, side by side.
void KeepingTrayTest::picture()
{
    const QByteArray dir = qgetenv("SATTAKT_PICTURE_DIR");
    if (dir.isEmpty())
        QSKIP("SATTAKT_PICTURE_DIR not set");
    QIcon program;
    // arg() replaces both %1 markers, so 16 gives the folder "16x16".
    for (int size : {16, 24, 32, 48, 64})
        program.addFile(QStringLiteral(SATTAKT_ICON_DIR "/%1x%1/de.sattakt.sattakt.png").arg(size));
    // Four cells of 84 pixels, 336 in all, matching the step of x below. In each, the 48 pixel
    // icon ends at x + 48 and the 16 pixel one spans x + 52 to x + 68; the last cell starts at 256
    // and ends at 324.
    QImage strip(4 * 56 + 4 * 28, 64, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so it is filled before anything is drawn.
    strip.fill(Qt::lightGray);
    QPainter p(&strip);
    int x = 4;
    for (Light l : {Light::Green, Light::Yellow, Light::Red, Light::Grey}) {
        p.drawPixmap(x, 8, ui::KeepingTray::lightIcon(program, l).pixmap(48, 48));
        p.drawPixmap(x + 52, 24, ui::KeepingTray::lightIcon(program, l).pixmap(16, 16));
        x += 84;
    }
    // Painting has to be finished before the image is saved.
    p.end();
    // save() does not create the folder: if it is missing, the test fails.
    QVERIFY(strip.save(QString::fromLocal8Bit(dir) + QStringLiteral("/sattakt-tray.png")));
}

void KeepingTrayTest::toolTipSaysWhatThePulseDoes()
{
    // 40'000 ns is 0,00004 s, which three decimals show as "+0,000 s".
    QCOMPARE(
        ui::KeepingTray::toolTipText({Light::Green, "PC-Uhr wird nachgeführt"}, 40'000,
                                     QStringLiteral("PPS: ja (DCD), Streuung 0,04 ms")),
        QStringLiteral("sattakt: PC-Uhr wird nachgeführt\nPC-Uhr zu GPS: +0,000 s\nPPS: ja (DCD), Streuung 0,04 ms"));
    ui::KeepingTray tray(QIcon{});
    tray.show({Light::Yellow, "kein GPS-Empfang"}, std::nullopt, QStringLiteral("kein PPS (Treiber meldet DCD nicht)"));
    QCOMPARE(tray.toolTip(), QStringLiteral("sattakt: kein GPS-Empfang\nkein PPS (Treiber meldet DCD nicht)"));
    // What the window hands it: the status line's word, or else why there is none.
    core::PulseReport report;
    report.line = core::PulseLine::NoDcd;
    QCOMPARE(ui::pulseLine(report), QStringLiteral("kein PPS (Treiber meldet DCD nicht)"));
    // Once the line is watched, the text comes from the status: 40'000 ns of scatter reads "0,04
    // ms".
    report.line = core::PulseLine::Watched;
    report.status.state = core::PulseStatus::State::Steady;
    report.status.scatterNs = 40'000;
    QCOMPARE(ui::pulseLine(report), QStringLiteral("PPS: ja (DCD), Streuung 0,04 ms"));
}

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included here.
QTEST_MAIN(KeepingTrayTest)
#include "keeping_tray_test.moc"
