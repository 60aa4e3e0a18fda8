// The "Verlauf" window offscreen: its scales follow the data, its description
// says what a screen reader needs, and it draws. With SATTAKT_PICTURE_DIR set
// it leaves a picture of a typical hour there.
#include "ui/offset_history_window.h"

#include <QApplication>
#include <QImage>
#include <QTest>

namespace {

// qint64, the type of the data columns.
constexpr qint64 sec(qint64 v)
{
    return v * 1'000'000'000;
}
constexpr qint64 ms(qint64 v)
{
    return v * 1'000'000;
}

// An hour of a PC clock drifting 30 ms an hour, kept within 20 ms: a sawtooth
// with a correction each time the drift crosses the threshold, a few noisy
// bursts and ten minutes without a fix.
core::OffsetHistory typicalHour(std::int64_t now)
{
    core::OffsetHistory h;
    std::int64_t offset = ms(-2);
    std::uint64_t seed = 1;
    for (std::int64_t t = now - sec(3600); t <= now; t += sec(1)) {
        if (t > now - sec(1500) && t < now - sec(900))
            continue;    // no fix
        offset += 8'500; // 30 ms an hour
        seed = seed * 6'364'136'223'846'793'005ULL + 1'442'695'040'888'963'407ULL;
        const auto noise = static_cast<std::int64_t>(seed >> 33) % 4001 * 1'000 - ms(2); // +-2 ms
        h.addOffset(t, offset + noise);
        if (offset > ms(21) && (t / sec(1)) % 15 == 14) {
            h.addCorrection(t, -offset);
            offset = 0;
        }
    }
    return h;
}

} // namespace

class OffsetHistoryWindowTest : public QObject {
    Q_OBJECT
private slots:
    void describesWhatItShows();
    void scalesFollowTheData_data();
    void scalesFollowTheData();
    void everyGridLineIsLabelledRight_data();
    void everyGridLineIsLabelledRight();
    void drawsTheLineTheBandAndTheMarks();
    void marksTheOffsetsThePulseGave();
};

void OffsetHistoryWindowTest::describesWhatItShows()
{
    ui::OffsetHistoryWindow w;
    QCOMPARE(w.accessibleDescription(), QStringLiteral("Noch keine Abweichung gemessen."));
    core::OffsetHistory h;
    h.addOffset(sec(1), ms(4));
    h.addOffset(sec(2), -ms(31));
    h.addCorrection(sec(2), ms(31));
    h.addOffset(sec(3), ms(2));
    w.setHistory(h, sec(3), 20);
    QCOMPARE(w.accessibleDescription(),
             QStringLiteral("Letzte Abweichung +0,002 s, größte -0,031 s, 1 Korrektur in der letzten Stunde."));
    h.addCorrection(sec(4), -ms(25));
    w.setHistory(h, sec(4), 20);
    QVERIFY(w.accessibleDescription().endsWith(QStringLiteral("2 Korrekturen in der letzten Stunde.")));
    // Qt adds the program's name to every window's title ("Verlauf — sattakt"): it is not there twice.
    QCOMPARE(w.windowTitle(), QStringLiteral("Verlauf"));
}

void OffsetHistoryWindowTest::scalesFollowTheData_data()
{
    QTest::addColumn<qint64>("ageS");     // the oldest sample, seconds before now
    QTest::addColumn<qint64>("offsetNs"); // its offset
    QTest::addColumn<int>("thresholdMs");
    QTest::addColumn<qint64>("spanS");
    QTest::addColumn<qint64>("rangeMs");
    QTest::newRow("fresh, small") << qint64{10} << ms(1) << 0 << qint64{60} << qint64{5};
    QTest::newRow("band leaves room") << qint64{10} << ms(1) << 20 << qint64{60} << qint64{50};
    QTest::newRow("offset beyond the band") << qint64{200} << -ms(70) << 20 << qint64{300} << qint64{100};
    QTest::newRow("half an hour") << qint64{1700} << ms(3) << 0 << qint64{1800} << qint64{5};
    QTest::newRow("an hour") << qint64{3600} << ms(3) << 0 << qint64{3600} << qint64{5};
    QTest::newRow("a fraction of a ms rounds up") << qint64{1} << ms(7) + 1 << 0 << qint64{60} << qint64{10};
}

void OffsetHistoryWindowTest::scalesFollowTheData()
{
    QFETCH(qint64, ageS);
    QFETCH(qint64, offsetNs);
    QFETCH(int, thresholdMs);
    QFETCH(qint64, spanS);
    QFETCH(qint64, rangeMs);
    const std::int64_t now = sec(10'000);
    core::OffsetHistory h;
    h.addOffset(now - sec(ageS), offsetNs);
    h.addOffset(now, 0);
    ui::OffsetHistoryWindow w;
    w.setHistory(h, now, thresholdMs);
    QCOMPARE(w.spanNs(), sec(spanS));
    QCOMPARE(w.rangeNs(), ms(rangeMs));
}

void OffsetHistoryWindowTest::everyGridLineIsLabelledRight_data()
{
    QTest::addColumn<qint64>("ageS");
    QTest::addColumn<qint64>("offsetNs");
    QTest::addColumn<int>("thresholdMs");
    QTest::addColumn<QStringList>("offsetLabels"); // top to bottom
    QTest::addColumn<QStringList>("timeLabels");   // right to left
    const QStringList minute{"jetzt", "-15", "-30", "-45", "-60"};
    // The scale a fresh history starts with: the quarter lines are at ±2,5 ms.
    QTest::newRow("±5 ms, a minute") << qint64{10} << ms(1) << 0 << QStringList{"+5", "+2,5", "0", "-2,5", "-5"}
                                     << minute;
    QTest::newRow("±10 ms") << qint64{10} << -ms(7) << 0 << QStringList{"+10", "+5", "0", "-5", "-10"} << minute;
    QTest::newRow("±50 ms around the band, five minutes")
        << qint64{200} << ms(3) << 20 << QStringList{"+50", "+25", "0", "-25", "-50"}
        << QStringList{"jetzt", "-75", "-150", "-225", "-300"};
    QTest::newRow("±100 ms, ten minutes")
        << qint64{400} << ms(70) << 0 << QStringList{"+100", "+50", "0", "-50", "-100"}
        << QStringList{"jetzt", "-150", "-300", "-450", "-600"};
    QTest::newRow("±2 s, half an hour") << qint64{1700} << -ms(1200) << 0
                                        << QStringList{"+2000", "+1000", "0", "-1000", "-2000"}
                                        << QStringList{"jetzt", "-450", "-900", "-1350", "-1800"};
    QTest::newRow("±5 s, an hour") << qint64{3600} << ms(4999) << 0
                                   << QStringList{"+5000", "+2500", "0", "-2500", "-5000"}
                                   << QStringList{"jetzt", "-900", "-1800", "-2700", "-3600"};
}

void OffsetHistoryWindowTest::everyGridLineIsLabelledRight()
{
    QFETCH(qint64, ageS);
    QFETCH(qint64, offsetNs);
    QFETCH(int, thresholdMs);
    QFETCH(QStringList, offsetLabels);
    QFETCH(QStringList, timeLabels);
    const std::int64_t now = sec(10'000);
    core::OffsetHistory h;
    h.addOffset(now - sec(ageS), offsetNs);
    h.addOffset(now, 0);
    ui::OffsetHistoryWindow w;
    w.setHistory(h, now, thresholdMs);
    QCOMPARE(ui::offsetAxisLabels(w.rangeNs()), offsetLabels);
    QCOMPARE(ui::timeAxisLabels(w.spanNs()), timeLabels);
}

void OffsetHistoryWindowTest::drawsTheLineTheBandAndTheMarks()
{
    const std::int64_t now = sec(100'000);
    ui::OffsetHistoryWindow w;
    w.resize(640, 340);
    w.setHistory(typicalHour(now), now, 20);
    const QImage image = w.grab().toImage();
    const auto count = [&](auto match) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += match(image.pixelColor(x, y)) ? 1 : 0;
        return n;
    };
    // Blue line, orange marks, the green band: each is there.
    QVERIFY(count([](QColor c) { return c.blue() > 150 && c.red() < 90 && c.green() < 140; }) > 200);
    QVERIFY(count([](QColor c) { return c.red() > 200 && c.green() > 80 && c.green() < 150 && c.blue() < 60; }) > 50);
    QVERIFY(count([](QColor c) { return c.green() > c.red() + 15 && c.green() > c.blue() + 15; }) > 2000);
    const QByteArray dir = qgetenv("SATTAKT_PICTURE_DIR");
    if (!dir.isEmpty())
        QVERIFY(image.save(QString::fromLocal8Bit(dir) + QStringLiteral("/sattakt-verlauf.png")));
}

void OffsetHistoryWindowTest::marksTheOffsetsThePulseGave()
{
    // Ten minutes from the bursts, then ten from the receiver's pulse.
    const std::int64_t now = sec(100'000);
    core::OffsetHistory h;
    for (std::int64_t t = now - sec(1200); t <= now; t += sec(1))
        h.addOffset(t, ms(1), t > now - sec(600));
    ui::OffsetHistoryWindow w;
    w.resize(640, 340);
    w.setHistory(h, now, 20);
    QVERIFY(w.accessibleDescription().endsWith(QStringLiteral(" 600 von 1201 Messungen mit PPS.")));
    const QImage image = w.grab().toImage();
    const auto violet = [](QColor c) { return c.red() > 120 && c.blue() > 150 && c.green() < 100; };
    int left = 0;
    int right = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (violet(image.pixelColor(x, y)))
                ++(x < image.width() / 2 ? left : right);
        }
    }
    // The newer half of the plot is marked, the older not (but for the legend, top left).
    QVERIFY2(right > 500, qPrintable(QString::number(right)));
    QVERIFY2(left < 400, qPrintable(QString::number(left)));
}

QTEST_MAIN(OffsetHistoryWindowTest)
#include "offset_history_window_test.moc"
