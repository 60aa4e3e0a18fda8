// The time daemon's shared-memory refclock: what sattakt writes, read back the
// way the daemons read it, and which segments it refuses to write. A real
// chronyd reads it in chrony_refclock_test.cpp.
#include "as_user.h"
#include "core/ntp_shm_sample.h"
#include "platform/ntp_shm_linux.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <optional>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

namespace {

// The reader's view of the segment, written out again here from the daemons'
// documentation rather than shared with the writer, so a slip in one shows.
struct ReaderShmTime {
    int mode;
    int count;
    time_t clockTimeStampSec;
    int clockTimeStampUSec;
    time_t receiveTimeStampSec;
    int receiveTimeStampUSec;
    int leap;
    int precision;
    int nsamples;
    int valid;
    int clockTimeStampNSec;
    int receiveTimeStampNSec;
    int dummy[8];
};

// A unit nobody configures, different per test process, so parallel runs do
// not meet; the segment is removed afterwards.
int privateUnit(int slot)
{
    return 100 + static_cast<int>(getpid() % 70) * 2 + slot;
}

void removeSegment(int unit)
{
    const int id = shmget(core::ntpShmKey(unit), 0, 0);
    if (id != -1)
        shmctl(id, IPC_RMID, nullptr);
}

struct SegmentGuard {
    int unit;
    ~SegmentGuard() { removeSegment(unit); }
};

TEST(NtpShm, WritesWhatAReaderInModeOneTakes)
{
    const int unit = privateUnit(0);
    removeSegment(unit);
    SegmentGuard guard{unit};
    platform::NtpShm shm;
    ASSERT_EQ(shm.open(unit).toStdString(), "");
    ASSERT_TRUE(shm.isOpen());

    const int id = shmget(core::ntpShmKey(unit), sizeof(ReaderShmTime), 0);
    ASSERT_NE(id, -1);
    shmid_ds info{};
    ASSERT_EQ(shmctl(id, IPC_STAT, &info), 0);
    EXPECT_EQ(info.shm_segsz, sizeof(ReaderShmTime));
    EXPECT_EQ(info.shm_perm.mode & 0777, 0666u); // a public unit: the daemon and sattakt may be different users
    auto* reader = static_cast<ReaderShmTime*>(shmat(id, nullptr, 0));
    ASSERT_NE(reader, reinterpret_cast<ReaderShmTime*>(-1));

    // GPS 1.5 s behind a PC clock reading 2027-01-15 08:00:00.250000123.
    const std::int64_t pc = 1'800'000'000LL * 1'000'000'000 + 250'000'123;
    const std::int64_t gps = pc - 1'500'000'000;
    const int countBefore = reader->count;
    shm.write(gps, pc);
    EXPECT_EQ(reader->mode, 1);
    EXPECT_EQ(reader->valid, 1);
    EXPECT_EQ(reader->count, countBefore + 2); // even: no write in progress
    EXPECT_EQ(reader->clockTimeStampSec, 1'799'999'998);
    EXPECT_EQ(reader->clockTimeStampUSec, 750'000);
    EXPECT_EQ(reader->clockTimeStampNSec, 750'000'123);
    EXPECT_EQ(reader->receiveTimeStampSec, 1'800'000'000);
    EXPECT_EQ(reader->receiveTimeStampUSec, 250'000);
    EXPECT_EQ(reader->receiveTimeStampNSec, 250'000'123);
    EXPECT_EQ(reader->leap, 0);
    EXPECT_EQ(reader->precision, core::kNtpShmPrecision);

    // A reader clears valid once it took the sample; the next write sets it again.
    reader->valid = 0;
    shm.write(gps + 1'000'000'000, pc + 1'000'000'000);
    EXPECT_EQ(reader->valid, 1);
    EXPECT_EQ(reader->count, countBefore + 4);
    EXPECT_EQ(reader->clockTimeStampSec, 1'799'999'999);
    shmdt(reader);
    shm.close();
    EXPECT_FALSE(shm.isOpen());
    shm.write(gps, pc); // closed: nothing, no crash
}

TEST(NtpShm, ASegmentOfAnotherSizeIsRefused)
{
    const int unit = privateUnit(1);
    removeSegment(unit);
    SegmentGuard guard{unit};
    ASSERT_NE(shmget(core::ntpShmKey(unit), 16, IPC_CREAT | 0600), -1);
    platform::NtpShm shm;
    const QString error = shm.open(unit);
    EXPECT_TRUE(error.contains(QStringLiteral("unerwartete Größe"))) << error.toStdString();
    EXPECT_FALSE(shm.isOpen());
}

// Units 0 and 1 under a key base of this test's own, so no daemon's real
// segments are touched: the segment is never made, and written only when
// root made it and owns it.
class PrivateUnit : public ::testing::Test {
protected:
    void SetUp() override { removeKey(key()); }
    void TearDown() override { removeKey(key()); }

    std::int32_t keyBase() const
    {
        return core::kNtpShmKeyBase + 0x10000 + static_cast<std::int32_t>(getpid() % 4096) * 2;
    }
    std::int32_t key() const { return keyBase(); } // unit 0

    static void removeKey(std::int32_t key)
    {
        const int id = shmget(key, 0, 0);
        if (id != -1)
            shmctl(id, IPC_RMID, nullptr);
    }

    // Makes unit 0's segment as `creator` and gives it to `owner`; false
    // where this process cannot (not root).
    bool makeSegment(uid_t creator, uid_t owner) const
    {
        const auto create = [this] {
            return shmget(key(), sizeof(ReaderShmTime), IPC_CREAT | IPC_EXCL | 0666) == -1 ? std::string("failed")
                                                                                           : std::string("made");
        };
        if (creator == geteuid()) {
            if (create() != "made")
                return false;
        } else if (testing_support::asUser(creator, creator, {}, create) != std::string("made")) {
            return false;
        }
        const int id = shmget(key(), 0, 0);
        shmid_ds info{};
        if (id == -1 || shmctl(id, IPC_STAT, &info) != 0)
            return false;
        if (info.shm_perm.uid == owner)
            return true;
        info.shm_perm.uid = owner;
        return shmctl(id, IPC_SET, &info) == 0;
    }
};

TEST_F(PrivateUnit, IsNeverCreated)
{
    platform::NtpShm shm(keyBase());
    for (int unit : {0, 1}) {
        const QString error = shm.open(unit);
        EXPECT_TRUE(error.contains(QStringLiteral("fehlt"))) << error.toStdString();
        EXPECT_FALSE(shm.isOpen());
        EXPECT_EQ(shmget(keyBase() + unit, 0, 0), -1) << "unit " << unit << " was created";
    }
}

TEST_F(PrivateUnit, IsWrittenOnlyWhenRootMadeAndOwnsIt)
{
    const uid_t me = geteuid();
    const struct {
        uid_t creator;
        uid_t owner;
        bool written;
    } rows[] = {
        {0, 0, true},
        {me, me, me == 0}, // this test's user; unless root, another user than the daemon's
        {testing_support::kNobody, testing_support::kNobody, false},
        {testing_support::kNobody, 0, false}, // a user made it first and handed it to root
        {0, testing_support::kNobody, false},
    };
    for (const auto& r : rows) {
        removeKey(key());
        if (!makeSegment(r.creator, r.owner))
            continue; // only root makes segments for others
        platform::NtpShm shm(keyBase());
        const QString error = shm.open(0);
        EXPECT_EQ(shm.isOpen(), r.written) << r.creator << "/" << r.owner << ": " << error.toStdString();
        if (r.written)
            continue;
        if (me == 0)
            EXPECT_TRUE(error.contains(QStringLiteral("gehört nicht root"))) << error.toStdString();
        else
            EXPECT_FALSE(error.isEmpty());
        // Left as it was: nothing written into it.
        const int id = shmget(key(), 0, 0);
        auto* reader = static_cast<ReaderShmTime*>(shmat(id, nullptr, SHM_RDONLY));
        if (reader != reinterpret_cast<ReaderShmTime*>(-1)) {
            shm.write(1'000'000'000, 1'000'000'000);
            EXPECT_EQ(reader->count, 0);
            EXPECT_EQ(reader->valid, 0);
            shmdt(reader);
        }
    }
}

} // namespace
