// The port finder: the ports listed with their numbers, the one with NMEA
// marked and preselected, its number put into the port field, and the window
// switching to it.
#include "../pty.h"
#include "fakes.h"
#include "ui/port_finder.h"
#include "ui/satellites_window.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

using testdata::Pty;

platform::PortEntry port(int number, const QString& device, const char* description, std::optional<quint16> vendor,
                         std::optional<quint16> product)
{
    platform::PortEntry e;
    e.number = number;
    e.device = device;
    e.description = QString::fromUtf8(description);
    e.vendorId = vendor;
    e.productId = product;
    return e;
}

} // namespace

class PortFinderTest : public QObject {
    Q_OBJECT
private slots:
    void marksTheReceiverAndPutsItsNumberIntoThePortField_data();
    void marksTheReceiverAndPutsItsNumberIntoThePortField();
    void theWindowOffersIt();
    void takingAPortConnectsToIt_data();
    void takingAPortConnectsToIt();
};

void PortFinderTest::marksTheReceiverAndPutsItsNumberIntoThePortField_data()
{
    QTest::addColumn<QString>("field");  // the port field before
    QTest::addColumn<QString>("chosen"); // after "Übernehmen" without touching the list
    // The port in the field stays the choice: the finder does not overrule the user.
    QTest::newRow("the field names a listed port") << "3"
                                                   << "3";
    // Otherwise the receiver found is preselected.
    QTest::newRow("the field names none of them") << "9"
                                                  << "5";
}

void PortFinderTest::marksTheReceiverAndPutsItsNumberIntoThePortField()
{
    QFETCH(QString, field);
    QFETCH(QString, chosen);
    // A CAT interface that answers nothing, a sound card's serial line with other data, the GPS.
    const Pty cat, soundCard, gps;
    QLineEdit portField(field);
    platform::NmeaProbe probe(200);
    ui::PortFinder finder(
        portField,
        [&] {
            return QList<platform::PortEntry>{
                port(3, cat.slave(), "CP2102 USB to UART Bridge Controller", 0x10c4, 0xea60),
                port(4, soundCard.slave(), "USB Audio CODEC", 0x08bb, 0x29c6),
                port(5, gps.slave(), "u-blox 7 - GPS/GNSS Receiver", 0x1546, 0x01a7)};
        },
        probe);
    QTimer line;
    connect(&line, &QTimer::timeout, this, [&] {
        gps.send("$GPGSA,A,3,02,05,10,12,15,24,25,29,,,,,1.6,0.9,1.3*35\r\n");
        soundCard.send("\x01\x02\x03\r\n");
    });
    line.start(30);
    bool finished = false;
    connect(&probe, &platform::NmeaProbe::finished, this, [&] { finished = true; });
    finder.show();
    finder.search();

    QTreeWidget* table = finder.table();
    QCOMPARE(table->topLevelItemCount(), 3);
    // The field's port is current while the search runs.
    QCOMPARE(table->currentItem() ? table->currentItem()->text(0) : QString(), field == "3" ? field : QString());
    QCOMPARE(table->topLevelItem(2)->text(3), QStringLiteral("1546:01a7"));
    QVERIFY(QTest::qWaitFor([&] { return finished; }, 10'000));
    QCOMPARE(table->topLevelItem(0)->text(4), QStringLiteral("keine Daten"));
    QCOMPARE(table->topLevelItem(1)->text(4), QStringLiteral("Daten, aber kein NMEA"));
    QCOMPARE(table->topLevelItem(2)->text(4), QStringLiteral("NMEA, 4800 Baud"));
    QVERIFY(table->topLevelItem(2)->font(0).bold());
    if (field == "9")
        fakes::savePictures(finder, QStringLiteral("sattakt-port-finder"));

    finder.choose();
    QCOMPARE(portField.text(), chosen);
    QVERIFY(!finder.isVisible());
}

void PortFinderTest::theWindowOffersIt()
{
    fakes::Rig rig;
    QStringList texts;
    for (QAction* action : rig.form->actions())
        texts << action->text();
    QVERIFY(texts.contains(QStringLiteral("Port suchen ...")));
    QVERIFY(texts.contains(QStringLiteral("Satelliten ...")));
    QCOMPARE(rig.form->contextMenuPolicy(), Qt::ActionsContextMenu);
}

void PortFinderTest::takingAPortConnectsToIt_data()
{
    QTest::addColumn<bool>("connected"); // to port 3, reading its receiver
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("opens"); // whether the chosen port opens
    QTest::addColumn<QStringList>("opened");
    QTest::addColumn<QString>("status");
    const QString three = QStringLiteral("/dev/fake3"), five = QStringLiteral("/dev/fake5");
    // The receiver is found on another port than the one open: closed, and the chosen one opened.
    QTest::newRow("another port while connected")
        << true << "5" << true << QStringList{three, five} << QStringLiteral("Com 5 verbunden");
    QTest::newRow("the port that is open")
        << true << "3" << true << QStringList{three} << QStringLiteral("Com 3 verbunden");
    QTest::newRow("not connected yet") << false << "5" << true << QStringList{five}
                                       << QStringLiteral("Com 5 verbunden");
    // The old port is closed all the same; why the new one did not open is told as for "Verbinden".
    QTest::newRow("the chosen port does not open")
        << true << "5" << false << QStringList{three, five} << QStringLiteral("Error");
}

void PortFinderTest::takingAPortConnectsToIt()
{
    QFETCH(bool, connected);
    QFETCH(QString, chosen);
    QFETCH(bool, opens);
    QFETCH(QStringList, opened);
    QFETCH(QString, status);
    fakes::Rig rig;
    ui::TForm1& form = *rig.form;
    auto* finder = form.findChild<ui::PortFinder*>();
    auto* satellites = form.findChild<ui::SatellitesWindow*>();
    QVERIFY(finder && satellites);
    const QByteArray burst = fakes::sentence("GPGSV,1,1,02,02,67,282,42,05,45,104,40")
                             + "$GPRMC,123519.000,A,4807.0380,N,01131.0000,E,0.02,31.66,150624,,,A*55\r\n";
    if (connected) {
        rig.connectPort();
        rig.port.deliver(burst);
        rig.clock.advanceMs(500);
        QCOMPARE(form.Label3->text(), QStringLiteral("12:35"));
        QVERIFY(!form.Button3->isHidden());
        QCOMPARE(satellites->table().satellites().size(), std::size_t{2});
        // The next time intake is reading, in the middle of a sentence, when the choice comes.
        rig.clock.advanceMs(500);
        rig.port.deliver("$GPRMC,1235");
        QCOMPARE(form.activeIntake(), ui::TForm1::Intake::Time);
    }

    // The receiver's row, chosen and taken over as a user does.
    auto* row = new QTreeWidgetItem(finder->table());
    row->setText(0, chosen);
    finder->table()->setCurrentItem(row);
    rig.port.openSucceeds = opens;
    QPushButton* take = nullptr;
    for (QPushButton* button : finder->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Übernehmen"))
            take = button;
    QVERIFY(take && take->isEnabled());
    take->click();
    fakes::settle();

    QCOMPARE(form.Edit1->text(), chosen);
    QCOMPARE(rig.port.openedDevices, opened);
    QCOMPARE(form.Label2->text(), status);
    QCOMPARE(form.link().connected, opens);
    QCOMPARE(rig.port.isOpen(), opens);
    if (!opens)
        QVERIFY(form.Label2->toolTip().contains(QStringLiteral("/dev/fake5")));
    if (opened.size() < 2 || !opens)
        return;
    // Nothing of the old receiver stays: its time, its satellites, its second.
    QCOMPARE(form.Label3->text(), QStringLiteral("- - : - - "));
    QVERIFY(form.Button3->isHidden());
    QVERIFY(satellites->table().satellites().empty());
    QVERIFY(!form.timing().lastFix());
    QCOMPARE(form.activeIntake(), ui::TForm1::Intake::None);
    QVERIFY(rig.traced.contains(QStringLiteral("connected\t/dev/fake5")));
    // The new receiver is read from its first whole sentence on.
    rig.port.deliver(burst);
    rig.clock.advanceMs(500);
    QCOMPARE(form.Label3->text(), QStringLiteral("12:35"));
    QVERIFY(!form.Button3->isHidden());
    QCOMPARE(satellites->table().satellites().size(), std::size_t{2});
    QCOMPARE(form.Label2->text(), QStringLiteral("Com 5 verbunden"));
    // And "Verbinden" still opens nothing while a port is open.
    form.Edit1->setText(QStringLiteral("7"));
    form.Button1->click();
    QCOMPARE(rig.port.openedDevices.size(), 2);
}

QTEST_MAIN(PortFinderTest)
#include "port_finder_test.moc"
