// Renders the window on a real X server (Xvfb) and checks that no design text
// is cut: the installed fonts stand in for MS Sans Serif, so their widths matter.
#include "fakes.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTest>

class RenderTest : public QObject {
    Q_OBJECT
private slots:
    void designTextsFit();
    void runtimeTextsFit();
    void positionLineDoesNotOverlap();
    void writesAPicture();

private:
    static void checkInsideParent(QWidget* w)
    {
        const QRect inParent(QPoint(0, 0), w->parentWidget()->size());
        QVERIFY2(inParent.contains(w->geometry()), qPrintable(w->objectName() + " reaches beyond its parent"));
    }
    static void checkLabel(QLabel* label)
    {
        const QFontMetrics fm(label->font());
        QVERIFY2(label->width() >= fm.horizontalAdvance(label->text()), qPrintable(label->objectName()));
        QVERIFY2(label->height() >= fm.height(), qPrintable(label->objectName()));
        checkInsideParent(label);
    }
};

void RenderTest::designTextsFit()
{
    fakes::Rig rig;
    auto& f = *rig.form;
    f.Button3->show();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    qInfo() << "font in use:" << QFontInfo(f.Label2->font()).family() << QFontInfo(f.Label1->font()).pixelSize();

    for (QPushButton* b : {f.Button1, f.Button2, f.Button3}) {
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        const QRect contents = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
        QVERIFY2(contents.width() >= b->fontMetrics().horizontalAdvance(b->text()), qPrintable(b->objectName()));
        QVERIFY2(contents.height() >= b->fontMetrics().height(), qPrintable(b->objectName()));
        checkInsideParent(b);
    }
    const auto checkIndicatorText = [](QAbstractButton* b, QStyle::SubElement element) {
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        const QRect contents = b->style()->subElementRect(element, &opt, b);
        QVERIFY2(contents.right() < b->width() && contents.width() >= b->fontMetrics().horizontalAdvance(b->text()),
                 qPrintable(b->objectName()));
        checkInsideParent(b);
    };
    for (QRadioButton* r : {f.RadioButton1, f.RadioButton2, f.RadioButton3, f.RadioButton4})
        checkIndicatorText(r, QStyle::SE_RadioButtonContents);
    checkIndicatorText(f.CheckBox1, QStyle::SE_CheckBoxContents);

    for (QGroupBox* g : {f.GroupBox1, f.GroupBox2, f.GroupBox3}) {
        QStyleOptionGroupBox opt;
        opt.initFrom(g);
        opt.text = g->title();
        opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        opt.textAlignment = g->alignment();
        const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
        QVERIFY2(label.width() >= g->fontMetrics().horizontalAdvance(g->title()) && g->rect().contains(label),
                 qPrintable(g->objectName()));
        checkInsideParent(g);
    }

    // The port field shows two digits.
    QStyleOptionFrame frame;
    frame.initFrom(f.Edit1);
    frame.lineWidth = f.Edit1->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, f.Edit1);
    const QRect editContents = f.Edit1->style()->subElementRect(QStyle::SE_LineEditContents, &frame, f.Edit1);
    const QMargins margins = f.Edit1->textMargins();
    const int room = editContents.width() - margins.left() - margins.right() - 2 * 1;
    QVERIFY2(room >= f.Edit1->fontMetrics().horizontalAdvance(QStringLiteral("99")),
             qPrintable(QStringLiteral("two digits need %1 pixels, the field has %2")
                            .arg(f.Edit1->fontMetrics().horizontalAdvance(QStringLiteral("99")))
                            .arg(room)));

    for (QLabel* l : {f.Label1, f.Label3, f.Label4})
        checkLabel(l);
}

void RenderTest::runtimeTextsFit()
{
    fakes::Rig rig;
    auto& f = *rig.form;
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    f.Edit1->setText(QStringLiteral("99"));
    f.Button1->click();
    rig.clock.advanceMs(3500);
    QCOMPARE(f.Label2->text(), QStringLiteral("Com 99: keine Daten"));
    checkLabel(f.Label2);
    rig.port.unplug();
    QCOMPARE(f.Label2->text(), QStringLiteral("Com 99: Verbindung verloren"));
    checkLabel(f.Label2);
    f.Edit1->setText(QStringLiteral("x"));
    f.Button1->click();
    checkLabel(f.Label2);
}

void RenderTest::positionLineDoesNotOverlap()
{
    fakes::Rig rig;
    auto& f = *rig.form;
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    f.Button1->click();
    f.RadioButton4->setChecked(true);
    rig.clock.advanceMs(5000);
    // The widest line: south, west, three longitude digits, all decimals, a long altitude.
    rig.port.deliver("$GPRMC,120000.000,A,4807.0380,N,01131.0000,E,0.02,31.66,150624,,,A*55\r\n"
                     "$GPGGA,120000.000,8959.9999,S,17959.9999,W,1,12,0.9,-12345.6,M,46.9,M,,*47\r\n");
    QCOMPARE(f.Label5->text(), QStringLiteral("Lat: -89.999998"));
    QCOMPARE(f.Label7->text(), QStringLiteral("  Lon: -179.999998"));
    for (QLabel* l : {f.Label5, f.Label6, f.Label7})
        checkLabel(l);
    QVERIFY2(f.Label5->geometry().right() < f.Label7->x(), "latitude runs into longitude");
    QVERIFY2(f.Label7->geometry().right() < f.Label6->x(), "longitude runs into altitude");
}

void RenderTest::writesAPicture()
{
    fakes::Rig rig;
    auto& f = *rig.form;
    f.Button1->click();
    rig.port.deliver("$GPRMC,235959.000,A,4807.0380,N,01131.0000,E,0.02,31.66,150624,,,A*55\r\n");
    rig.clock.advanceMs(500);
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("window.png"));
    QVERIFY(f.grab().save(path));
    qInfo() << "window picture:" << path;
}

QTEST_MAIN(RenderTest)
#include "render_test.moc"
