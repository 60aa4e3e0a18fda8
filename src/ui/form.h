#pragma once
// The one window: its controls at their design geometry, the handlers, the
// intakes and the scheduling that lets one intake at a time read the port
// without ever blocking the window.
#include "core/clock.h"
#include "core/display.h"
#include "core/link_monitor.h"
#include "core/position.h"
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

namespace platform {
struct ClockResult;
} // namespace platform

namespace ui {

class GpsClock;

struct SerialLink {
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
    const GpsClock& gpsClock() const { return *gpsClock_; }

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

    // An intake whose sentences span more arrival time than this without one it
    // can use gives up until its next turn: one burst of a receiver that sends
    // once a second, and half a burst for the wobble of its timing.
    static constexpr int kIntakeSpanMs = 1500;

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
    // Setting the clock once the fresh fix has come.
    struct ClockRequest {
        bool withDate;
        core::CivilDate pcDateAtPress;
    };
    struct ClockWrite {
        ClockRequest request;
        core::TimeReading reading;
        std::int64_t burstStartNs; // where the second the reading names began
    };
    void writeClock(const core::TimeReading& reading, std::int64_t sentenceStartNs);
    std::optional<std::int64_t> presentInstant(const ClockWrite& write) const;
    void confirmThenSet(const ClockWrite& write);
    QString clockQuestion(std::int64_t instantMs) const;
    void setClock(std::int64_t instantMs);
    void clockAnswered(const platform::ClockResult& result);

    void Trennen();
    void Anzeige();
    bool Lesen(char& byte, std::int64_t& arrivalNs);
    void gps_pc(std::string_view sentence, std::int64_t startNs);
    void gps_loc(std::string_view sentence, std::int64_t startNs);
    void rs232_kont();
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

    Collaborators c_;
    // The receiver's second, its delay and the status line.
    std::unique_ptr<GpsClock> gpsClock_;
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
    // Set while a time intake takes the fresh fix for setting the clock.
    std::optional<ClockRequest> clockRequest_;
    // One setting at a time, from the click to the system's answer.
    enum class Setting {
        None,
        Fetching, // the click waits, or its fresh fix is awaited
        Asking,   // the question about a time far from the PC's clock is due or up
        Writing,  // the system has the instant; its answer (and a refusal's box) to come
    };
    Setting setting_ = Setting::None;
    // The clock has been set: the time shown is the time written, and stays.
    bool clockSet_ = false;
    std::deque<Event> held_;
    bool pumping_ = false;
    bool ending_ = false;
    core::LinkMonitor linkMonitor_;
};

} // namespace ui
