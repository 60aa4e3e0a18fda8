#pragma once
// The one window: its controls at their design geometry, the handlers, the
// intakes and the scheduling that lets one intake at a time read the port
// without ever blocking the window.
#include "core/clock.h"
#include "core/display.h"
#include "core/link_monitor.h"
#include "core/position.h"
#include "core/receiver_timing.h"
#include "core/reception_countdown.h"
#include "core/sentence.h"
#include "core/time_sentence.h"
#include "ui/collaborators.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace ui {

class ClockSetting;
class ClockStatusLine;
class KeepingControl;
class ReceiverDelayMenu;
class SatellitesWindow;

struct SerialLink {
    // Set when the window opens the port and cleared when it closes it, also
    // after the port closed itself (unplugged), which the window must still notice.
    bool connected = false;
    QString portName; // "Com3", "\\.\Com10": the name the port has always had
    int portNumber = 0;
    // The port field's text at the connect that opened the port: the texts about
    // this port name it, whatever the field holds later.
    QString openedAs;
};

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(Collaborators collaborators, QWidget* parent = nullptr);
    ~TForm1() override;

    enum class Intake { None, Time, Position };
    Intake activeIntake() const { return intake_; }
    bool ending() const { return ending_; }
    const SerialLink& link() const { return link_; }
    // The last fix the time intake took, in UTC as the sentence names it; the
    // time label shows it shifted into the zone.
    const core::TimeReading& timeFix() const { return timeFix_; }
    const core::PositionFix& positionFix() const { return positionIntake_.fix(); }
    std::uint16_t receptionCountdown() const { return countdown_.value(); }
    // Where the named second began and the receiver's delay.
    const core::ReceiverTiming& timing() const { return timing_; }
    // Keeping the clock while the program stays open.
    KeepingControl& keeping() const { return *keeping_; }

    // The error hook: every failure that escapes a handler ends here.
    void OnError();

    // Controls, named as they have always been.
    QLabel* Label1 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label7 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label4 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QLabel* Label3 = nullptr;
    QRadioButton* RadioButton1 = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QPushButton* Button3 = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QRadioButton* RadioButton3 = nullptr;
    QRadioButton* RadioButton4 = nullptr;
    // Below the design area: the PC clock against GPS.
    QLabel* Label8 = nullptr;
    std::unique_ptr<PollTimer> Timer1;
    std::unique_ptr<PollTimer> Timer2;
    std::unique_ptr<PollTimer> Timer3;
    // Watches the link for silence and for data that makes no sense.
    std::unique_ptr<PollTimer> LinkWatch;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Events that wait while an intake runs, in the order they came.
    enum class Event { Timer1Tick, Timer2Tick, Timer3Tick, Button1Click, Button2Click, Button3Click };

    void createControls();
    void FormCreate();

    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Timer1Timer();
    void Timer2Timer();
    void Timer3Timer();

    void Datum_ein();
    void Datum_aus();
    // The setting has written the clock: the time shown stays the time written.
    void clockWasSet();

    void Trennen();
    // The one way the window closes the port.
    void closePort();
    // "Übernehmen" in the port finder: the port field names the chosen port;
    // connects to it, in place of the port that is open.
    void portChosen();
    // "Com 3 verbunden" or "Com 3 getrennt", naming the port as it was opened
    // while it is open (or `closedAs` just after closing it), else as typed now.
    void Anzeige(const QString& closedAs = {});
    bool Lesen(char& byte, std::int64_t& arrivalNs);
    void gps_pc(std::string_view sentence, std::int64_t startNs);
    void gps_loc(std::string_view sentence, std::int64_t startNs);
    void rs232_kont();
    // The time intake read a time sentence without a fix.
    void noFixShown();
    void showPositionLine(const core::PositionTexts& texts, int label5Left);

    void dispatch(Event event);
    void run(Event event);
    void pump();
    void startIntake(Intake intake);
    // Records the first sentence of the running intake; true once its sentences span more than kIntakeSpanMs.
    bool spanExceeded(std::int64_t sentenceStartNs);
    void endIntake();
    void guarded(const std::function<void()>& work);
    void stopPolling();
    void shutDown();
    void endWithMessage(const QString& text);
    void onPortLost();
    void forgetPort();
    QString portStatus(const QString& what) const;
    void clearPositionLine();
    void onLinkWatch();
    // Label2 after the link's status has changed; nothing when it has not.
    void showLinkStatus(std::optional<core::LinkMonitor::Status> changed);
    // Every sentence an intake reads, in the layout the intakes know, whatever the receiver sent.
    void onSentence(std::string_view sentence, std::int64_t startNs);
    void useLineSpeed(int baud);
    void showLineSpeed();
    void setCaption(QLabel* label, const QString& text);
    void setButton3Visible(bool visible);
    void trace(const QString& line) const;
    void showMessage(const QString& text);
    // Runs `work` from the event loop, after the intake loop now running has ended.
    void later(std::function<void()> work);
    // Every byte on arrival, whichever intake reads it or none.
    void arrived(char byte, std::int64_t arrivalNs);

    Collaborators c_;
    // The receiver's second and its delay; the status line; the delay's menu item; setting the clock.
    core::ReceiverTiming timing_;
    std::unique_ptr<ClockStatusLine> statusLine_;
    std::unique_ptr<ReceiverDelayMenu> delayMenu_;
    std::unique_ptr<ClockSetting> setting_;
    std::unique_ptr<KeepingControl> keeping_;
    SatellitesWindow* satellites_ = nullptr;
    int arrivalObserver_ = 0;
    bool stampsOnArrival_ = false;
    SerialLink link_;
    core::TimeReading timeFix_;
    core::DisplayState display_;
    core::ReceptionCountdown countdown_;
    core::SentenceAssembler assembler_;
    std::string normalized_;
    core::PositionIntake positionIntake_;
    // When the first sentence the running intake read arrived.
    std::optional<std::int64_t> intakeSinceNs_;
    Intake intake_ = Intake::None;
    std::deque<Event> held_;
    bool pumping_ = false;
    bool ending_ = false;
    core::LinkMonitor linkMonitor_;
};

} // namespace ui
