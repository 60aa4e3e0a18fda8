#include "ui/form.h"

#include "core/autostart.h"
#include "core/normalize.h"
#include "core/text.h"
#include "core/time_sentence.h"
#include "core/units.h"
#include "platform/byte_port.h"
#include "platform/clock_setter.h"
#include "platform/port_naming.h"
#include "platform/port_problem.h"
#include "platform/pulse_source.h"
#include "platform/zone_source.h"
#include "ui/clock_setting.h"
#include "ui/clock_status_line.h"
#include "ui/design.h"
#include "ui/keeping_control.h"
#include "ui/port_finder.h"
#include "ui/receiver_delay_menu.h"
#include "ui/satellites_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <exception>
#include <type_traits>

namespace ui {

namespace {

const QString kErrorMessage = QStringLiteral("Es ist ein Fehler aufgetreten!\n  Programm neu starten");
const QString kWatchdogMessage = QStringLiteral("Schlechter Empfang, Standort ändern!");

QString fromCore(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Label5's place with latitude and longitude, and with nothing shown.
int label5DesignLeft()
{
    return design::control(QStringLiteral("Label5")).geometry.left();
}

// Keeps the port field's tooltip current: receivers come and go while the window is open.
class PortToolTip : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ToolTip)
            static_cast<QWidget*>(watched)->setToolTip(portListing());
        return false;
    }
    std::function<QString()> portListing;
};

} // namespace

TForm1::TForm1(Collaborators collaborators, QWidget* parent)
    : QWidget(parent)
    , c_(std::move(collaborators))
    , timing_([this] {
        return core::PcClockReading{c_.monotonicNs(), core::msToNs(c_.wallUtcMs()),
                                    c_.pcClockSynchronised && c_.pcClockSynchronised(),
                                    c_.timeDaemonFed && c_.timeDaemonFed()};
    })
{
    if (c_.ask && c_.trace) {
        // Every question in the trace, before its answer, and the answer.
        c_.ask = [ask = c_.ask, trace = c_.trace](const QString& text) {
            trace(QStringLiteral("question\t") + QString(text).replace(QLatin1Char('\n'), QLatin1String("\\n")));
            const bool yes = ask(text);
            trace(yes ? QStringLiteral("answer\tJa") : QStringLiteral("answer\tNein"));
            return yes;
        };
    }
    createControls();
    Timer1 = c_.makeTimer();
    Timer2 = c_.makeTimer();
    Timer3 = c_.makeTimer();
    LinkWatch = c_.makeTimer();
    statusLine_ = std::make_unique<ClockStatusLine>(*this, c_, timing_);
    Label8 = statusLine_->label();
    if (c_.timeServiceWarning) {
        if (const auto warning = c_.timeServiceWarning())
            statusLine_->setRemark(*warning);
    }
    delayMenu_ = std::make_unique<ReceiverDelayMenu>(*this, c_, timing_);
    connect(delayMenu_.get(), &ReceiverDelayMenu::changed, this,
            [this] { statusLine_->setDelayForThisPort(delayMenu_->keptForPort()); });
    ClockSetting::Window window;
    // A time intake already reading serves the clock too; a position intake
    // is followed by Timer1's next one.
    window.wantFreshFix = [this] {
        if (intake_ == Intake::None)
            startIntake(Intake::Time);
    };
    window.later = [this](std::function<void()> work) { later(std::move(work)); };
    window.message = [this](const QString& text) { showMessage(text); };
    window.trace = [this](const QString& line) { trace(line); };
    window.clockSet = [this] { clockWasSet(); };
    window.answered = [this] { pump(); };
    setting_ = std::make_unique<ClockSetting>(c_, timing_, *statusLine_, std::move(window));
    KeepingControl::Window keepingWindow;
    keepingWindow.later = [this](std::function<void()> work) { later(std::move(work)); };
    keepingWindow.message = [this](const QString& text) { showMessage(text); };
    keepingWindow.trace = [this](const QString& line) { trace(line); };
    keepingWindow.link = [this] {
        using Link = KeepingControl::Window::Link;
        if (!link_.connected)
            return link_.openedAs.isEmpty() ? Link::NotConnected : Link::NoData;
        return linkMonitor_.status() == core::LinkMonitor::Status::Silent ? Link::NoData : Link::Data;
    };
    keepingWindow.autostartPort = [this]() -> std::optional<int> {
        const std::optional<int> number =
            link_.connected ? std::optional<int>(link_.portNumber) : core::toInt(Edit1->text().toStdString());
        if (!number || *number < core::kMinPortNumber || *number > core::kMaxPortNumber)
            return std::nullopt;
        return number;
    };
    keepingWindow.showWindow = [this] {
        showNormal();
        raise();
        activateWindow();
    };
    keepingWindow.quit = [this] {
        shutDown();
        c_.terminate();
    };
    keeping_ = std::make_unique<KeepingControl>(*this, c_, timing_, *setting_, *statusLine_, std::move(keepingWindow));
    arrivalObserver_ =
        c_.port->addArrivalObserver([this](char byte, std::int64_t arrivalNs) { arrived(byte, arrivalNs); });
    satellites_ = &installSatellitesAction(*this, *c_.port, c_.trace);
    installPortFinderAction(*this, *Edit1, c_.trace, [this] { portChosen(); });
    connect(Timer1.get(), &PollTimer::timeout, this, [this] { dispatch(Event::Timer1Tick); });
    connect(Timer2.get(), &PollTimer::timeout, this, [this] { dispatch(Event::Timer2Tick); });
    connect(Timer3.get(), &PollTimer::timeout, this, [this] { dispatch(Event::Timer3Tick); });
    connect(LinkWatch.get(), &PollTimer::timeout, this, [this] { guarded([this] { onLinkWatch(); }); });
    connect(Button1, &QPushButton::clicked, this, [this] { dispatch(Event::Button1Click); });
    connect(Button2, &QPushButton::clicked, this, [this] { dispatch(Event::Button2Click); });
    connect(Button3, &QPushButton::clicked, this, [this] { dispatch(Event::Button3Click); });
    // "Datum" decides the date of every instant, not only the click's.
    connect(CheckBox1, &QCheckBox::toggled, this, [this](bool on) {
        timing_.useDateRule({on, c_.builtDay});
        trace(QStringLiteral("Datum\t") + (on ? QStringLiteral("an") : QStringLiteral("aus")));
    });
    timing_.useDateRule({CheckBox1->isChecked(), c_.builtDay});
    connect(c_.port, &platform::BytePort::bytesArrived, this, [this] {
        if (link_.connected) {
            guarded([this] {
                showLinkStatus(linkMonitor_.bytesArrived(c_.port->lastArrivalNs(), c_.monotonicNs()));
                delayMenu_->keepMeasured();
            });
        }
        pump();
    });
    connect(c_.port, &platform::BytePort::lost, this, [this] { guarded([this] { onPortLost(); }); });
    if (c_.pulse) {
        connect(c_.pulse, &platform::PulseSource::edge, this, [this](const core::PulseEdge& edge) {
            if (link_.connected && !ending_)
                timing_.pulseEdge(edge);
        });
        connect(c_.pulse, &platform::PulseSource::lineChanged, this, [this] {
            if (link_.connected && !ending_)
                statusLine_->update();
        });
    }
    FormCreate();
}

TForm1::~TForm1()
{
    c_.port->removeArrivalObserver(arrivalObserver_);
}

namespace {

template <typename Widget>
Widget* make(QWidget* parent, const char* name)
{
    const design::Control& planned = design::control(QString::fromLatin1(name));
    auto* widget = new Widget(parent);
    design::apply(widget, planned);
    if constexpr (std::is_same_v<Widget, QLabel>) {
        widget->setTextFormat(Qt::PlainText);
        widget->setText(planned.caption);
        if (!planned.caption.isEmpty())
            widget->adjustSize();
    } else if constexpr (std::is_same_v<Widget, QGroupBox>) {
        widget->setTitle(planned.caption);
    } else {
        widget->setText(planned.caption);
    }
    return widget;
}

} // namespace

void TForm1::createControls()
{
    const design::Control& form = design::control(QStringLiteral("Form1"));
    setWindowTitle(form.caption);
    design::apply(this, form);
    setAutoFillBackground(true);

    // Creation order is stacking order.
    Label1 = make<QLabel>(this, "Label1");
    Label5 = make<QLabel>(this, "Label5");
    Label6 = make<QLabel>(this, "Label6");
    Label7 = make<QLabel>(this, "Label7");
    GroupBox1 = make<QGroupBox>(this, "GroupBox1");
    Label2 = make<QLabel>(GroupBox1, "Label2");
    Label4 = make<QLabel>(GroupBox1, "Label4");
    Button1 = make<QPushButton>(GroupBox1, "Button1");
    Button2 = make<QPushButton>(GroupBox1, "Button2");
    Edit1 = make<QLineEdit>(GroupBox1, "Edit1");
    Edit1->setMaxLength(2);
    GroupBox2 = make<QGroupBox>(this, "GroupBox2");
    Label3 = make<QLabel>(GroupBox2, "Label3");
    RadioButton1 = make<QRadioButton>(GroupBox2, "RadioButton1");
    RadioButton2 = make<QRadioButton>(GroupBox2, "RadioButton2");
    CheckBox1 = make<QCheckBox>(GroupBox2, "CheckBox1");
    Button3 = make<QPushButton>(this, "Button3");
    GroupBox3 = make<QGroupBox>(this, "GroupBox3");
    RadioButton3 = make<QRadioButton>(GroupBox3, "RadioButton3");
    RadioButton4 = make<QRadioButton>(GroupBox3, "RadioButton4");

    // Tab order: the group boxes by their order, the controls inside by theirs.
    QWidget* chain[] = {Button1,   Button2, Edit1,        RadioButton1, RadioButton2,
                        CheckBox1, Button3, RadioButton3, RadioButton4};
    for (std::size_t i = 1; i < std::size(chain); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);

    if (c_.portListing) {
        auto* toolTip = new PortToolTip(this);
        toolTip->portListing = c_.portListing;
        Edit1->installEventFilter(toolTip);
        Edit1->setToolTip(c_.portListing());
    }
}

void TForm1::FormCreate()
{
    Timer1->setInterval(500);
    Timer1->stop();
    Timer2->setInterval(1500);
    Timer2->stop();
    Timer3->setInterval(5000);
    Timer3->stop();
    LinkWatch->setInterval(500);
    LinkWatch->stop();
    CheckBox1->setChecked(true);
    RadioButton2->setChecked(true);
    RadioButton3->setChecked(true);
    Button3->hide();
    countdown_.reset();
    // Number conversions use explicit separators throughout; nothing depends on the process locale.
}

// ---- scheduling -------------------------------------------------------------

void TForm1::guarded(const std::function<void()>& work)
{
    try {
        work();
    } catch (...) {
        OnError();
    }
}

void TForm1::dispatch(Event event)
{
    if (ending_)
        return;
    // A double click, or a click while the system asks for the password, is no second request.
    if (event == Event::Button3Click && !setting_->clicked())
        return;
    if (intake_ != Intake::None || pumping_) {
        // A tick waits at most once per timer; clicks all wait, in order.
        const bool tick = event == Event::Timer1Tick || event == Event::Timer2Tick || event == Event::Timer3Tick;
        if (!tick || std::find(held_.begin(), held_.end(), event) == held_.end())
            held_.push_back(event);
        return;
    }
    guarded([&] { run(event); });
    pump();
}

void TForm1::run(Event event)
{
    switch (event) {
    case Event::Timer1Tick:
        // A tick held while its timer was switched off meanwhile is void.
        if (Timer1->isActive())
            Timer1Timer();
        break;
    case Event::Timer2Tick:
        if (Timer2->isActive())
            Timer2Timer();
        break;
    case Event::Timer3Tick:
        if (Timer3->isActive())
            Timer3Timer();
        break;
    case Event::Button1Click:
        Button1Click();
        break;
    case Event::Button2Click:
        Button2Click();
        break;
    case Event::Button3Click:
        Button3Click();
        break;
    }
}

void TForm1::pump()
{
    if (pumping_ || ending_)
        return;
    pumping_ = true;
    guarded([this] {
        while (!ending_) {
            if (intake_ == Intake::None) {
                if (held_.empty())
                    break;
                const Event next = held_.front();
                held_.pop_front();
                run(next);
                continue;
            }
            char byte;
            std::int64_t arrivalNs;
            if (!Lesen(byte, arrivalNs))
                break;
            const bool closed = assembler_.feed(byte, arrivalNs);
            if (const auto speed = linkMonitor_.byteRead(arrivalNs, closed))
                useLineSpeed(*speed);
            else if (closed) {
                if (const auto sentence = core::sentenceForIntakes(assembler_.sentence(), normalized_))
                    onSentence(*sentence, assembler_.startNs());
            }
        }
    });
    pumping_ = false;
}

void TForm1::onSentence(std::string_view sentence, std::int64_t startNs)
{
    showLinkStatus(linkMonitor_.sentenceRead(sentence, c_.monotonicNs(), display_.timeSentences.sources()));
    if (intake_ == Intake::Time)
        gps_pc(sentence, startNs);
    else
        gps_loc(sentence, startNs);
}

void TForm1::arrived(char byte, std::int64_t arrivalNs)
{
    if (!link_.connected || ending_)
        return;
    // A link found to deliver faster than its line (USB) is stamped anew: what came before was stamped another way.
    if (c_.port->stampsOnArrival() != stampsOnArrival_) {
        stampsOnArrival_ = c_.port->stampsOnArrival();
        timing_.watchFrom(arrivalNs);
    }
    timing_.arrived(byte, arrivalNs);
    display_.timeSentences.arrived(byte);
}

void TForm1::useLineSpeed(int baud)
{
    c_.port->setBaudRate(baud);
    timing_.watchFrom(c_.monotonicNs());
    display_.timeSentences.watchFrom();
    assembler_.reset();
    showLineSpeed();
}

void TForm1::showLineSpeed()
{
    Label2->setToolTip(QStringLiteral("Geschwindigkeit: %1 Baud").arg(linkMonitor_.lineSpeed()));
    trace(QStringLiteral("speed\t%1").arg(linkMonitor_.lineSpeed()));
}

void TForm1::startIntake(Intake intake)
{
    // Without an open port an intake would wait for ever, and every click behind it.
    if (!link_.connected)
        return;
    intake_ = intake;
    intakeSinceNs_.reset();
    assembler_.reset();
}

bool TForm1::spanExceeded(std::int64_t sentenceStartNs)
{
    if (!intakeSinceNs_)
        intakeSinceNs_ = sentenceStartNs;
    return sentenceStartNs - *intakeSinceNs_ > core::LinkMonitor::kIntakeSpanNs;
}

void TForm1::endIntake()
{
    const Intake ended = intake_;
    intake_ = Intake::None;
    // The next tick comes one full interval after the intake ended. A fresh fix
    // for the clock leaves Timer1 as it was.
    if (ended == Intake::Time && !setting_->awaitingFix() && !setting_->clockWasSet())
        Timer1->start();
    else if (ended == Intake::Position)
        Timer3->start();
}

void TForm1::stopPolling()
{
    Timer1->stop();
    Timer3->stop();
    LinkWatch->stop();
    intake_ = Intake::None;
    setting_->cancelFix();
    std::erase_if(held_, [](Event e) { return e == Event::Timer1Tick || e == Event::Timer3Tick; });
}

void TForm1::shutDown()
{
    // From here on nothing polls or reads: not while a message box is up, not after.
    ending_ = true;
    setting_->end();
    stopPolling();
    statusLine_->stop();
    delayMenu_->stop();
    keeping_->stop();
    Timer2->stop();
    held_.clear();
    closePort();
}

void TForm1::endWithMessage(const QString& text)
{
    shutDown();
    showMessage(text);
    c_.terminate();
}

void TForm1::OnError()
{
    if (ending_)
        return;
    endWithMessage(kErrorMessage);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // While the clock is kept the window goes to the tray, where there is one.
    if (event->spontaneous() && keeping_->takeClose()) {
        event->ignore();
        hide();
        return;
    }
    shutDown();
    event->accept();
    // The program ends with its window, also while a message box is up.
    c_.terminate();
}

// ---- serial link -------------------------------------------------------------

void TForm1::Button1Click()
{
    const QString text = Edit1->text();
    // Why the last connect failed: Label2's tooltip and accessible description.
    const auto explain = [this](const QString& reason) {
        Label2->setToolTip(reason);
        Label2->setAccessibleDescription(reason);
    };
    const auto number = core::toInt(text.toStdString());
    if (!number) {
        setCaption(Label2, QStringLiteral("Ungültige Portnummer"));
        if (!link_.connected)
            explain({});
        return;
    }
    link_.portNumber = *number;
    link_.portName = platform::windowsPortName(*number, text);
    if (link_.connected)
        return;
    const QString device = c_.deviceForPort(*number, text);
    const platform::PortOpenResult opened =
        device.isEmpty() ? platform::PortOpenResult{platform::PortProblem::Missing, {}} : c_.port->open(device);
    if (!opened) {
        setCaption(Label2, QStringLiteral("Error"));
        explain(platform::portProblemText(opened, device));
        trace(QStringLiteral("Label2 reason\t") + Label2->accessibleDescription());
        return;
    }
    explain({});
    link_.openedAs = text;
    link_.connected = true;
    stampsOnArrival_ = c_.port->stampsOnArrival();
    linkMonitor_.connected(c_.monotonicNs());
    showLineSpeed();
    Anzeige();
    Timer1->start();
    Timer3->start();
    LinkWatch->start();
    Button2->hide();
    trace(QStringLiteral("connected\t") + device);
    timing_.forget(c_.monotonicNs());
    timing_.usePulseBridge(c_.pulse ? c_.pulse->bridge() : core::PulseBridge{});
    display_.timeSentences.watchFrom();
    delayMenu_->connected(device);
    statusLine_->connected();
    keeping_->connected();
}

void TForm1::Button2Click()
{
    const bool wasConnected = link_.connected;
    const QString closedAs = link_.openedAs;
    closePort();
    if (wasConnected)
        forgetPort();
    Anzeige(wasConnected ? closedAs : QString());
}

void TForm1::Trennen()
{
    if (link_.connected)
        c_.port->close();
}

void TForm1::closePort()
{
    Trennen();
    link_.connected = false;
}

void TForm1::portChosen()
{
    if (ending_)
        return;
    // Never in the middle of reading a sentence.
    if (pumping_) {
        later([this] { portChosen(); });
        return;
    }
    // "Verbinden" opens a port only while none is open; the finder's choice is
    // the way to another one. Everything about the old receiver goes with its
    // port, as when it is unplugged, and starts afresh for the new one.
    guarded([this] {
        if (link_.connected) {
            if (core::toInt(Edit1->text().toStdString()) == core::toInt(link_.openedAs.toStdString()))
                return;
            closePort();
            forgetPort();
        }
        Button1Click();
    });
    pump();
}

void TForm1::Anzeige(const QString& closedAs)
{
    // One rule for every text about the port: the port that is or was open is
    // named as it was typed when it was opened, whatever the field holds now.
    const QString name = link_.connected ? link_.openedAs : closedAs.isEmpty() ? Edit1->text() : closedAs;
    const QString status = link_.connected ? QStringLiteral(" verbunden") : QStringLiteral(" getrennt");
    setCaption(Label2, QStringLiteral("Com ") + name + status);
}

bool TForm1::Lesen(char& byte, std::int64_t& arrivalNs)
{
    return link_.connected && c_.port->takeByte(byte, arrivalNs);
}

void TForm1::onPortLost()
{
    if (ending_ || !link_.connected)
        return;
    closePort();
    forgetPort();
    setCaption(Label2, portStatus(QStringLiteral(": Verbindung verloren")));
    pump();
}

void TForm1::forgetPort()
{
    // What depends on the port goes with it: polling, the intake, held ticks and
    // clock clicks, a fresh fix awaited. Left waiting, they would hold every
    // later click, "Verbinden" included, for ever.
    stopPolling();
    timing_.forget(c_.monotonicNs());
    delayMenu_->disconnected();
    statusLine_->disconnected();
    keeping_->disconnected();
    satellites_->forget();
    std::erase(held_, Event::Button3Click);
    setting_->portGone();
    assembler_.reset();
    // Nothing shown stays as if it were current.
    clearPositionLine();
    setCaption(Label3, design::control(QStringLiteral("Label3")).caption);
    setButton3Visible(false);
    Button2->show();
}

QString TForm1::portStatus(const QString& what) const
{
    return QStringLiteral("Com ") + link_.openedAs + what;
}

void TForm1::onLinkWatch()
{
    if (link_.connected)
        showLinkStatus(linkMonitor_.check(c_.monotonicNs()));
}

void TForm1::showLinkStatus(std::optional<core::LinkMonitor::Status> changed)
{
    if (!changed)
        return;
    switch (*changed) {
    case core::LinkMonitor::Status::Silent:
        setCaption(Label2, portStatus(QStringLiteral(": keine Daten")));
        break;
    case core::LinkMonitor::Status::NoUsableData:
        setCaption(Label2, portStatus(QStringLiteral(": keine gültigen Daten")));
        break;
    case core::LinkMonitor::Status::NoTimeSentences:
        setCaption(Label2, portStatus(QStringLiteral(": keine Zeitdaten (RMC)")));
        break;
    case core::LinkMonitor::Status::Ok:
        Anzeige();
        break;
    }
}

// ---- time intake ---------------------------------------------------------------

void TForm1::Timer1Timer()
{
    Timer1->stop();
    startIntake(Intake::Time);
}

void TForm1::gps_pc(std::string_view sentence, std::int64_t startNs)
{
    core::ZoneAt zoneAt;
    if (RadioButton2->isChecked()) {
        // The zone as the PC keeps it now, standard or summer time.
        zoneAt = [this](std::int64_t) { return c_.zone->information(c_.wallUtcMs()); };
    }
    const core::TimeDisplay shown = core::displayTime(sentence, zoneAt, display_);
    const core::TimeReading& reading = shown.reading;
    if (display_.timeSentences.superseded(reading)) {
        // It waited in the buffer while the receiver went on (one that sends
        // ten times a second outpaces the intakes' turns): the time shown and
        // the clock come from the newest, so the intake reads on to it.
        intakeSinceNs_ = startNs;
        return;
    }
    const bool spanned = spanExceeded(startNs);
    switch (reading.kind) {
    case core::TimeReading::Kind::Dropped:
        // A receiver without time sentences (GGA only) must not hold the port,
        // or the position would never be shown: the polling intake gives up
        // until its next turn. A fresh fix for the clock waits.
        if (spanned && !setting_->awaitingFix())
            endIntake();
        return;
    case core::TimeReading::Kind::NoFix:
        setCaption(Label3, fromCore(shown.label));
        setButton3Visible(false);
        noFixShown();
        if (core::countsTowardWatchdog(sentence))
            rs232_kont();
        return;
    case core::TimeReading::Kind::Fix:
        break;
    }
    setButton3Visible(true);
    countdown_.reset();
    setCaption(Label3, fromCore(shown.label));
    timeFix_ = reading;
    const bool was = timing_.fixCurrent(c_.monotonicNs());
    timing_.fixTaken(reading, startNs);
    // The GPS time is there again: shown at once, then once a second.
    if (!was)
        statusLine_->update();
    const bool forClock = setting_->awaitingFix();
    endIntake();
    if (forClock)
        setting_->fixTaken(reading, startNs);
}

void TForm1::noFixShown()
{
    const bool was = timing_.fixCurrent(c_.monotonicNs());
    timing_.noFix();
    if (was)
        statusLine_->update();
}

void TForm1::rs232_kont()
{
    if (countdown_.step())
        endWithMessage(kWatchdogMessage);
}

// ---- position intake ---------------------------------------------------------

void TForm1::Timer3Timer()
{
    Timer3->stop();
    positionIntake_.begin();
    startIntake(Intake::Position);
}

void TForm1::gps_loc(std::string_view sentence, std::int64_t startNs)
{
    const bool spanned = spanExceeded(startNs);
    switch (positionIntake_.take(sentence)) {
    case core::PositionIntake::Outcome::Dropped:
        break;
    case core::PositionIntake::Outcome::Counted:
        rs232_kont();
        break;
    case core::PositionIntake::Outcome::Taken: {
        const auto view = RadioButton4->isChecked() ? core::PositionView::LatLon : core::PositionView::Locator;
        showPositionLine(core::positionTexts(positionIntake_.fix(), view),
                         view == core::PositionView::Locator ? design::kLocatorLabelLeft : label5DesignLeft());
        endIntake();
        return;
    }
    }
    // A receiver whose position never passes (RMC only, a fix quality the intake
    // does not take) must not hold the port, or the time would stop and the
    // watchdog would end a program whose time is good: after a burst and a bit
    // without a usable sentence the intake gives up, drawing nothing, until its next turn.
    if (!ending_ && spanned)
        endIntake();
}

void TForm1::showPositionLine(const core::PositionTexts& texts, int label5Left)
{
    Label5->move(label5Left, Label5->y());
    setCaption(Label5, fromCore(texts.label5));
    setCaption(Label6, fromCore(texts.label6));
    setCaption(Label7, fromCore(texts.label7));
}

void TForm1::clearPositionLine()
{
    showPositionLine({}, label5DesignLeft());
}

// ---- setting the clock -----------------------------------------------------------

void TForm1::Button3Click()
{
    if (!link_.connected) {
        setting_->dropped();
        return;
    }
    if (CheckBox1->isChecked())
        Datum_ein();
    else
        Datum_aus();
}

void TForm1::Datum_ein()
{
    // A fresh fix: the next time sentence the intake takes.
    setting_->request(true);
}

void TForm1::Datum_aus()
{
    // The time of day only: placed nearest the PC clock, whose date stays.
    setting_->request(false);
}

void TForm1::clockWasSet()
{
    // Kept from now on: the program stays, the time goes on being shown.
    if (keeping_->clockSet())
        return;
    Timer1->stop();
    // The time shown is the time written: a time intake still reading ends without showing.
    if (intake_ == Intake::Time && !setting_->awaitingFix())
        intake_ = Intake::None;
    // A second setting while Timer2 runs keeps its first deadline.
    if (!Timer2->isActive())
        Timer2->start();
}

void TForm1::later(std::function<void()> work)
{
    QMetaObject::invokeMethod(
        this,
        [this, work = std::move(work)] {
            if (ending_)
                return;
            guarded(work);
            pump();
        },
        Qt::QueuedConnection);
}

void TForm1::showMessage(const QString& text)
{
    trace(QStringLiteral("message\t") + QString(text).replace(QLatin1Char('\n'), QLatin1String("\\n")));
    c_.message(text);
}

void TForm1::Timer2Timer()
{
    Timer2->stop();
    closePort();
    c_.terminate();
}

// ---- helpers -------------------------------------------------------------------

void TForm1::setCaption(QLabel* label, const QString& text)
{
    label->setText(text);
    // Labels size themselves to their text.
    label->adjustSize();
    trace(label->objectName() + QLatin1Char('\t') + text);
}

void TForm1::setButton3Visible(bool visible)
{
    if (Button3->isHidden() != visible)
        return;
    Button3->setVisible(visible);
    trace(QStringLiteral("Button3\t") + (visible ? QStringLiteral("shown") : QStringLiteral("hidden")));
}

void TForm1::trace(const QString& line) const
{
    if (c_.trace)
        c_.trace(line);
}

} // namespace ui
