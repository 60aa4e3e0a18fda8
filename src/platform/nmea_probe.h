#pragma once
// Listens briefly on serial ports for NMEA sentences, to tell which one has the
// GPS receiver. Read only, and never on a port another program holds: a port
// is opened exclusively or not at all.
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <string_view>

namespace platform {

struct ProbeResult {
    enum class Outcome {
        Nmea,       // a sentence came; at `baud`
        OtherData,  // bytes, but no sentence at any speed tried
        Silent,     // nothing at all
        Held,       // another program has it open; `detail` says which
        NotSerial,  // a file or a device that is no serial port (/dev/null)
        Unopenable, // `detail` says why
    };
    Outcome outcome = Outcome::Silent;
    int baud = 0;
    QString detail;
};

// Whether an assembled sentence looks like NMEA: "$", an address of three to
// six capitals or digits ("GPRMC", "PUBX"), a comma. Bytes read at the wrong
// speed hardly ever do.
bool looksLikeNmea(std::string_view sentence);

class NmeaProbe : public QObject {
    Q_OBJECT
public:
    // The speeds tried, in this order: the NMEA default first.
    static constexpr int kBauds[] = {4800, 9600};

    // `listenMs` per speed; `procDir` is where the programs holding a port are found.
    explicit NmeaProbe(int listenMs = 2000, QString procDir = QStringLiteral("/proc"), QObject* parent = nullptr);
    ~NmeaProbe() override;

    // Listens on all devices side by side; probed() once for each, then finished().
    // A probe already running is stopped first.
    void start(const QStringList& devices);
    // Closes every port still listening; nothing more is reported.
    void stop();
    bool running() const;

signals:
    void probed(const QString& device, const platform::ProbeResult& result);
    void finished();

private:
    class Listener;
    void done(Listener* listener, const ProbeResult& result);

    int listenMs_;
    QString procDir_;
    QList<Listener*> listeners_;
};

} // namespace platform
