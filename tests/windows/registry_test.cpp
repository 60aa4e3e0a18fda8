// What the Windows platform code reads from the registry, under Wine's real
// registry (the test prefix's own): the serial ports Windows lists (the
// drivers' entries under HARDWARE\DEVICEMAP\SERIALCOMM, which Qt reads) and
// the Windows time service's set-up.
#include "platform/port_listing.h"
#include "platform/time_service.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

void setText(const wchar_t* key, const wchar_t* name, const std::wstring& value)
{
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, key, name, REG_SZ, value.c_str(),
                              static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

const wchar_t* const kSerialComm = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";

TEST(PortListing, ListsTheComPortsWindowsNamesByNumber)
{
    // As drivers register them: a USB receiver on COM12, another on COM7, and a
    // virtual pair whose names are no COMn and so no port number.
    const wchar_t* const devices[] = {L"\\Device\\sattakt_test_usb12", L"\\Device\\sattakt_test_usb7",
                                      L"\\Device\\sattakt_test_cnca0"};
    setText(kSerialComm, devices[0], L"COM12");
    setText(kSerialComm, devices[1], L"COM7");
    setText(kSerialComm, devices[2], L"CNCA0");
    const QList<platform::PortEntry> ports = platform::presentPorts();
    for (const wchar_t* device : devices)
        RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kSerialComm, device);

    QList<int> numbers;
    for (const platform::PortEntry& port : ports) {
        numbers << port.number;
        EXPECT_EQ(port.device, QStringLiteral("COM%1").arg(port.number));
    }
    const qsizetype seven = numbers.indexOf(7);
    const qsizetype twelve = numbers.indexOf(12);
    ASSERT_NE(seven, -1) << "COM7 not listed";
    ASSERT_NE(twelve, -1) << "COM12 not listed";
    EXPECT_LT(seven, twelve) << "by number";
    EXPECT_FALSE(numbers.contains(0)) << "CNCA0 has no port number";

    // Gone from the registry, gone from the list.
    QList<int> after;
    for (const platform::PortEntry& port : platform::presentPorts())
        after << port.number;
    EXPECT_FALSE(after.contains(7));
    EXPECT_FALSE(after.contains(12));
}

TEST(TimeService, TheStatusLineWarnsAsW32timeIsSetUp)
{
    const wchar_t* const service = L"SYSTEM\\CurrentControlSet\\Services\\W32Time";
    const std::wstring parameters = std::wstring(service) + L"\\Parameters";
    const std::optional<QString> none;
    const struct {
        const char* what;
        const wchar_t* type; // Parameters\Type; nullptr: no such key
        std::optional<DWORD> start;
        std::optional<QString> expected;
    } rows[] = {
        {"not installed", nullptr, std::nullopt, none},
        {"internet time, started by hand", L"NTP", 3, platform::kWarningTimeServiceInternet},
        {"internet time, started at boot", L"AllSync", 2, platform::kWarningTimeServiceInternet},
        {"no start type", L"NTP", std::nullopt, platform::kWarningTimeServiceInternet},
        {"in a domain", L"NT5DS", 3, platform::kWarningTimeServiceDomain},
        {"synchronisation off", L"NoSync", 3, none},
        {"service disabled", L"NTP", 4, none},
    };
    for (const auto& row : rows) {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, service);
        if (row.type)
            setText(parameters.c_str(), L"Type", row.type);
        if (row.start) {
            const DWORD start = *row.start;
            ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, service, L"Start", REG_DWORD, &start, sizeof start),
                      ERROR_SUCCESS);
        }
        EXPECT_EQ(platform::timeServiceWarning(), row.expected) << row.what;
    }
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, service);
}

} // namespace
