// The console a program started from cmd writes into: its umlauts read right, whatever code
// page the console was in. Read back from the console's own screen buffer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "ParentConsole.h"

namespace {

// The console the test writes into, in the code page `codePage`: the one the test runs in
// (on a terminal, as from cmd), or else one of its own, freed again at the end.
class Console {
public:
    explicit Console(UINT codePage) {
        screen_ =
            CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (screen_ == INVALID_HANDLE_VALUE) {
            allocated_ = AllocConsole();
            screen_ =
                CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        }
        codePageBefore_ = GetConsoleOutputCP();
        codePageSet_ = SetConsoleOutputCP(codePage);
    }
    ~Console() {
        SetConsoleOutputCP(codePageBefore_);
        if (screen_ != INVALID_HANDLE_VALUE) CloseHandle(screen_);
        if (allocated_) FreeConsole();
    }
    bool ready() const { return screen_ != INVALID_HANDLE_VALUE && codePageSet_; }
    HANDLE screen() const { return screen_; }

    // Where the next text goes: the start of a fresh line.
    COORD freshLine() const {
        DWORD written = 0;
        WriteFile(screen_, "\r\n", 2, &written, nullptr);
        CONSOLE_SCREEN_BUFFER_INFO info{};
        GetConsoleScreenBufferInfo(screen_, &info);
        return info.dwCursorPosition;
    }
    std::wstring textAt(COORD at, int length) const {
        std::wstring text(length, L'\0');
        DWORD read = 0;
        ReadConsoleOutputCharacterW(screen_, text.data(), length, at, &read);
        text.resize(read);
        return text;
    }

private:
    HANDLE screen_ = INVALID_HANDLE_VALUE;
    bool allocated_ = false;
    UINT codePageBefore_ = 0;
    bool codePageSet_ = false;
};

TEST(Console, UmlautsReadRightInAConsoleOfAnyCodePage) {
    Console console(850);  // a German console's own (OEM) code page
    ASSERT_TRUE(console.ready()) << GetLastError();
    const COORD at = console.freshLine();

    showUtf8InConsole();
    const std::string line = "Lautst\xC3\xA4rke linkes Ohr";  // as the program writes it
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(console.screen(), line.data(), static_cast<DWORD>(line.size()), &written,
                          nullptr));
    const std::wstring shown = L"Lautst\u00e4rke linkes Ohr";
    EXPECT_EQ(console.textAt(at, static_cast<int>(shown.size())), shown);
    EXPECT_EQ(GetConsoleOutputCP(), static_cast<UINT>(CP_UTF8));
}

// Started from cmd on a terminal, the program's standard output is the console (Wine hands
// on cmd's handles): the trace lines, written by std::cout after the program's own console
// set-up in main, read right there.
TEST(Console, AnInheritedConsoleReadsTheTraceLinesUmlauts) {
    DWORD mode = 0;
    if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) {
        GTEST_SKIP() << "standard output is no console here: run on a terminal";
    }
    Console console(437);  // cmd's own code page under Wine
    ASSERT_TRUE(console.ready()) << GetLastError();
    showUtf8InConsole();
    std::cout << std::flush;
    const COORD at = console.freshLine();
    std::cout << "Links Lautst\xC3\xA4rke = 0.0 %" << std::endl;
    const std::wstring shown = L"Links Lautst\u00e4rke = 0.0 %";
    EXPECT_EQ(console.textAt(at, static_cast<int>(shown.size())), shown);
}

}  // namespace

// As the program starts: its console set up before anything is written.
int main(int argc, char** argv) {
    useParentConsole();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
