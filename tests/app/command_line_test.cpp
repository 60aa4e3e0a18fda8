// The command line as a table: what each call prints, where, and with which status.
#include "app/command_line.h"

#include <QTest>

class CommandLineTest : public QObject {
    Q_OBJECT
private slots:
    void outcome_data();
    void outcome();
    void helpListsEveryOptionOnce();
};

void CommandLineTest::outcome_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode"); // -1: the window opens
    QTest::addColumn<QString>("stdoutStart");
    QTest::addColumn<QString>("stderrStart");

    const QString help = QStringLiteral("Aufruf: sattakt [Optionen]\n");
    const QString version = QStringLiteral("sattakt " SATTAKT_TEST_VERSION "\n");
    QTest::newRow("no arguments") << QStringList{} << -1 << QString() << QString();
    QTest::newRow("--help") << QStringList{"--help"} << 0 << help << QString();
    QTest::newRow("-h") << QStringList{"-h"} << 0 << help << QString();
    QTest::newRow("--version") << QStringList{"--version"} << 0 << version << QString();
    QTest::newRow("-v") << QStringList{"-v"} << 0 << version << QString();
    QTest::newRow("help wins over version") << QStringList{"--version", "--help"} << 0 << help << QString();
    QTest::newRow("unknown long option") << QStringList{"--bogus"} << 2 << QString()
                                         << QStringLiteral("sattakt: Unbekannte Option „bogus“.\n\n") + help;
    QTest::newRow("unknown short option")
        << QStringList{"-x"} << 2 << QString() << QStringLiteral("sattakt: Unbekannte Option „x“.\n\n") + help;
    QTest::newRow("unknown option beside --help")
        << QStringList{"--help", "--bogus"} << 2 << QString() << QStringLiteral("sattakt: Unbekannte Option „bogus“.");
    QTest::newRow("a value for a switch")
        << QStringList{"--version=1"} << 2 << QString() << QStringLiteral("sattakt: ");
    QTest::newRow("an argument") << QStringList{"COM3"} << 2 << QString()
                                 << QStringLiteral("sattakt: Unerwartetes Argument „COM3“.\n\n") + help;
    // Qt's own options are left to the application object.
    QTest::newRow("Qt's -style") << QStringList{"-style", "Fusion"} << -1 << QString() << QString();
    QTest::newRow("Qt's -platform=") << QStringList{"-platform=offscreen"} << -1 << QString() << QString();
    QTest::newRow("Qt's -reverse") << QStringList{"-reverse"} << -1 << QString() << QString();
    QTest::newRow("Qt's option without its value")
        << QStringList{"-style"} << 2 << QString()
        << QStringLiteral("sattakt: Einer Option fehlt ihr Wert.\n\n") + help;
}

void CommandLineTest::outcome()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, stdoutStart);
    QFETCH(QString, stderrStart);

    arguments.prepend(QStringLiteral("sattakt"));
    const app::CommandLine result = app::parseCommandLine(arguments);
    QCOMPARE(result.exitCode.value_or(-1), exitCode);
    QVERIFY2(result.standardOutput.startsWith(stdoutStart), qPrintable(result.standardOutput));
    QVERIFY2(result.standardError.startsWith(stderrStart), qPrintable(result.standardError));
    // Each text goes to one place: help asked for to stdout, help after a mistake to stderr.
    QCOMPARE(stdoutStart.isEmpty(), result.standardOutput.isEmpty());
    QCOMPARE(stderrStart.isEmpty(), result.standardError.isEmpty());
}

void CommandLineTest::helpListsEveryOptionOnce()
{
    const QString help = app::parseCommandLine({QStringLiteral("sattakt"), QStringLiteral("--help")}).standardOutput;
    const QStringList lines = help.split(QLatin1Char('\n'));
    QCOMPARE(lines.filter(QStringLiteral("-h, --help")).size(), 1);
    QCOMPARE(lines.filter(QStringLiteral("-v, --version")).size(), 1);
    // Qt's options are accepted, not advertised.
    QVERIFY(!help.contains(QStringLiteral("style")));
    // The descriptions start in one column.
    const qsizetype column = lines.filter(QStringLiteral("--help")).first().indexOf(QStringLiteral("Zeigt"));
    QCOMPARE(lines.filter(QStringLiteral("--version")).first().indexOf(QStringLiteral("Zeigt")), column);
}

QTEST_APPLESS_MAIN(CommandLineTest)
#include "command_line_test.moc"
