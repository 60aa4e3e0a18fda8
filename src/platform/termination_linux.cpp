#include "platform/termination.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace platform {

namespace {

// The self-pipe: the handler only writes a byte; the event loop does the rest.
int wakeFds[2] = {-1, -1};
volatile sig_atomic_t requests = 0;

void onSignal(int signal)
{
    if (requests != 0) {
        // Asked again while the first request is being handled: end now.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    requests = 1;
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const auto written = ::write(wakeFds[1], &byte, 1);
    errno = saved;
}

// X11's DestroyNotify as it comes off the wire (core protocol, event 17).
struct DestroyNotify {
    std::uint8_t responseType;
    std::uint8_t pad;
    std::uint16_t sequence;
    std::uint32_t event;
    std::uint32_t window;
};
constexpr std::uint8_t kDestroyNotify = 17;

class DestroyedWindowFilter : public QAbstractNativeEventFilter {
public:
    DestroyedWindowFilter(quintptr window, std::function<void()> gone)
        : window_(window)
        , gone_(std::move(gone))
    { }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t" || !gone_)
            return false;
        const auto* event = static_cast<const DestroyNotify*>(message);
        // The top bit says the event was sent by another client.
        if ((event->responseType & 0x7F) != kDestroyNotify || event->window != window_)
            return false;
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::exchange(gone_, nullptr), Qt::QueuedConnection);
        return false;
    }

private:
    quintptr window_;
    std::function<void()> gone_;
};

} // namespace

void onTerminationRequest(std::function<void()> end)
{
    if (wakeFds[0] >= 0 || ::pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(wakeFds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [end = std::move(end)] {
        char bytes[16];
        while (::read(wakeFds[0], bytes, sizeof bytes) > 0) { }
        end();
    });
    struct sigaction action { };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction previous { };
        // nohup and the like start a program with signals ignored on purpose.
        if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        sigaction(signal, &action, nullptr);
    }
}

void onNativeWindowDestroyed(quintptr window, std::function<void()> gone)
{
    // Lives as long as the application; Qt keeps no ownership of filters.
    static DestroyedWindowFilter* filter = nullptr;
    if (filter)
        return;
    filter = new DestroyedWindowFilter(window, std::move(gone));
    QCoreApplication::instance()->installNativeEventFilter(filter);
}

} // namespace platform
