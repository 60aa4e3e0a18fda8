#pragma once
// Feeding chrony through its SOCK refclock: chronyd makes a datagram socket
// (refclock SOCK /run/chrony.sattakt.sock) and takes each datagram that is one
// sample, "GPS time was the PC clock plus this offset at that moment". Who may
// send is who may write the socket file: the package has it made the group
// sattakt's when chronyd starts.
#include <QString>

#include <cstdint>

namespace platform {

class ChronySock {
public:
    ChronySock() = default;
    ~ChronySock();
    ChronySock(const ChronySock&) = delete;
    ChronySock& operator=(const ChronySock&) = delete;

    // Connects to chronyd's socket at `path`. Empty on success, else the
    // reason in German (no such socket, not allowed to write it, nobody reads it).
    QString open(const QString& path);
    bool isOpen() const { return !path_.isEmpty(); }
    void close();

    // One sample: the GPS time and the PC clock at one and the same moment,
    // both ns since 1970 UTC; `pulse` marks a sample that only says where a
    // second began. Never blocks: a sample chronyd has no room for is
    // dropped, and after chronyd was restarted the next sample connects
    // again. False when this sample did not go out.
    bool write(std::int64_t gpsUtcNs, std::int64_t pcUtcNs, bool pulse = false);

private:
    // The socket connected to path_, or the errno why not.
    int connectSocket(int& error) const;

    QString path_;
    int fd_ = -1;
};

} // namespace platform
