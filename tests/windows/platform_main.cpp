// The Windows platform code against Wine's own API: serial ports on
// pseudo-terminals (through tests/windows/pty_host.py), the port listing and
// the time service's registry values.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
