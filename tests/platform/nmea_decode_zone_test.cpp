// nmea-decode --zone: the time label as a PC in that zone would show it.
#include "../sentences.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// An exitCode of -1 means the tool did not start, did not finish in time or crashed, so it cannot
// be taken for a result of the tool itself.
struct Decoded {
    int exitCode = -1;
    QString out;
    QString err;
};

Decoded decode(const QStringList& args, const QByteArray& input)
{
    QProcess process;
    process.start(QStringLiteral(SATTAKT_NMEA_DECODE), args);
    Decoded run;
    if (!process.waitForStarted(10'000))
        return run;
    process.write(input);
    // Closing the channel gives the tool its end of input; one that reads to the end would
    // otherwise wait until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(30'000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Time is hhmmss.sss and date is ddmmyy, so "150124" is 15 January 2024. The position is the same
// in each sentence, so it cannot be what selects the zone.
QByteArray rmc(const char* time, const char* date)
{
    return QByteArray::fromStdString(
        testdata::sentence(std::string("GPRMC,") + time + ",A,4807.0380,N,01131.0000,E,0.02,31.66," + date + ",,,A"));
}

TEST(NmeaDecodeZone, EachSentenceInTheZoneAtItsOwnInstant)
{
    // A winter and a summer sentence in one capture, and one that crosses
    // midnight: the date and time columns stay UTC.
    const QByteArray capture = rmc("123400.000", "150124") + rmc("123400.000", "150724") + rmc("224500.000", "150724");
    // Berlin is one hour ahead in January and two in July, so 12:34 becomes 13:34 and then 14:34.
    // 22:45 in July becomes 00:45 of the next day, while the date column keeps the 15th.
    const Decoded berlin = decode({QStringLiteral("--zone"), QStringLiteral("Europe/Berlin")}, capture);
    ASSERT_EQ(berlin.exitCode, 0) << berlin.err.toStdString();
    EXPECT_EQ(berlin.out.toStdString(), "time\t13:34\t2024-01-15\t12:34:00\n"
                                        "time\t14:34\t2024-07-15\t12:34:00\n"
                                        "time\t00:45\t2024-07-15\t22:45:00\n");

    // St John's is 3:30 behind UTC on this date: 03:10 becomes 23:40 of the day before, and the
    // date column still shows 1 March.
    const Decoded stJohns =
        decode({QStringLiteral("--zone"), QStringLiteral("America/St_Johns")}, rmc("031000.000", "010324"));
    ASSERT_EQ(stJohns.exitCode, 0) << stJohns.err.toStdString();
    EXPECT_EQ(stJohns.out.toStdString(), "time\t23:40\t2024-03-01\t03:10:00\n");

    const Decoded chatham =
        decode({QStringLiteral("--zone"), QStringLiteral("Pacific/Chatham")}, rmc("103000.000", "150124"));
    ASSERT_EQ(chatham.exitCode, 0) << chatham.err.toStdString();
    EXPECT_EQ(chatham.out.toStdString(), "time\t00:15\t2024-01-15\t10:30:00\n"); // +13:45 in the southern summer

    // Without --zone the label is plain UTC.
    const Decoded utc = decode({}, rmc("123400.000", "150724"));
    EXPECT_EQ(utc.out.toStdString(), "time\t12:34\t2024-07-15\t12:34:00\n");
}

TEST(NmeaDecodeZone, UnknownZoneIsRefused)
{
    const Decoded run =
        decode({QStringLiteral("--zone"), QStringLiteral("Nowhere/Atlantis")}, rmc("123400.000", "150724"));
    // A bad zone gives exit code 2 and no output at all, not labels in UTC that could pass for the
    // zone asked for.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.contains(QStringLiteral("Nowhere/Atlantis"))) << run.err.toStdString();

    // The option without its value ends with the same code.
    const Decoded missing = decode({QStringLiteral("--zone")}, {});
    EXPECT_EQ(missing.exitCode, 2);
}

} // namespace
