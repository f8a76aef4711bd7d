// The console a program started from cmd writes into: its umlauts read right, whatever code
// page the console was in. Read back from the console's own screen buffer.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "ParentConsole.h"

namespace {

std::wstring firstLineOf(HANDLE screen, int length) {
    std::wstring text(length, L'\0');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(screen, text.data(), length, COORD{0, 0}, &read);
    text.resize(read);
    return text;
}

TEST(Console, UmlautsReadRightInAConsoleOfAnyCodePage) {
    FreeConsole();
    ASSERT_TRUE(AllocConsole()) << GetLastError();
    ASSERT_TRUE(SetConsoleOutputCP(850));  // a German console's own (OEM) code page
    const HANDLE screen =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(screen, INVALID_HANDLE_VALUE) << GetLastError();

    showUtf8InConsole();
    const std::string line = "Lautst\xC3\xA4rke linkes Ohr";  // as the program writes it
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(screen, line.data(), static_cast<DWORD>(line.size()), &written, nullptr));
    const std::wstring shown = L"Lautst\u00e4rke linkes Ohr";
    EXPECT_EQ(firstLineOf(screen, static_cast<int>(shown.size())), shown);
    EXPECT_EQ(GetConsoleOutputCP(), static_cast<UINT>(CP_UTF8));

    CloseHandle(screen);
    FreeConsole();
}

// Started from cmd with the console's own handles as standard output and error (Wine hands
// them on so): the trace lines read right there too.
TEST(Console, AnInheritedConsoleReadsTheTraceLinesUmlauts) {
    FreeConsole();
    ASSERT_TRUE(AllocConsole()) << GetLastError();
    ASSERT_TRUE(SetConsoleOutputCP(437));  // cmd's own code page under Wine
    const HANDLE screen =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(screen, INVALID_HANDLE_VALUE) << GetLastError();
    const HANDLE outBefore = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE errorBefore = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, screen);
    SetStdHandle(STD_ERROR_HANDLE, screen);

    useParentConsole();
    // The bytes std::cout hands on, written where it writes them.
    const std::string line = "Links Lautst\xC3\xA4rke = 0.0 %";
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(),
                          static_cast<DWORD>(line.size()), &written, nullptr));
    const std::wstring shown = L"Links Lautst\u00e4rke = 0.0 %";
    EXPECT_EQ(firstLineOf(screen, static_cast<int>(shown.size())), shown);

    SetStdHandle(STD_OUTPUT_HANDLE, outBefore);
    SetStdHandle(STD_ERROR_HANDLE, errorBefore);
    CloseHandle(screen);
    FreeConsole();
}

}  // namespace
