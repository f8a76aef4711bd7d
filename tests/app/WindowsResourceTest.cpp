// What Windows reads from zelvaro.exe before it runs a line of it, read with Windows' own
// resource functions: the application manifest and the version resource; and the version of
// the Qt it ships with.
#include <gtest/gtest.h>
#include <windows.h>

#include <QtGlobal>
#include <cstdint>
#include <cwchar>
#include <iostream>
#include <string>

namespace {

// A module's resources, loaded as data: nothing of it runs.
class Resources {
public:
    explicit Resources(const wchar_t* file)
        : module_(LoadLibraryExW(file, nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
    ~Resources() {
        if (module_ != nullptr) FreeLibrary(module_);
    }
    Resources(const Resources&) = delete;
    Resources& operator=(const Resources&) = delete;

    bool loaded() const { return module_ != nullptr; }

    std::string bytes(const wchar_t* type, int id) const {
        const HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(id), type);
        if (found == nullptr) return {};
        const HGLOBAL data = LoadResource(module_, found);
        const auto* start = static_cast<const char*>(LockResource(data));
        return start == nullptr ? std::string()
                                : std::string(start, SizeofResource(module_, found));
    }

private:
    HMODULE module_;
};

// A string of a file's version resource, in its first language.
std::wstring versionString(const wchar_t* file, const wchar_t* name) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file, &ignored);
    if (size == 0) return {};
    std::string info(size, '\0');
    if (!GetFileVersionInfoW(file, 0, size, info.data())) return {};
    struct Language {
        WORD language, codePage;
    }* languages = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(&languages), &length) ||
        length < sizeof(Language)) {
        return {};
    }
    wchar_t path[128];
    swprintf(path, 128, L"\\StringFileInfo\\%04x%04x\\%ls", languages[0].language,
             languages[0].codePage, name);
    wchar_t* value = nullptr;
    if (!VerQueryValueW(info.data(), path, reinterpret_cast<void**>(&value), &length)) return {};
    return value;
}

std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

TEST(WindowsResources, TheProgramCarriesItsManifest) {
    const Resources program(L"" ZELVARO_PROGRAM);
    ASSERT_TRUE(program.loaded()) << GetLastError();
    const std::string manifest = program.bytes(
        RT_MANIFEST, reinterpret_cast<std::uintptr_t>(CREATEPROCESS_MANIFEST_RESOURCE_ID));
    ASSERT_FALSE(manifest.empty()) << "no application manifest";
    for (const char* part : {
             "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // Windows 10 and 11
             "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
             "PerMonitorV2</dpiAwareness>",
             "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
             "true</longPathAware>",
             "level=\"asInvoker\"",
         }) {
        EXPECT_NE(manifest.find(part), std::string::npos) << part << "\n" << manifest;
    }
    // The data file is written in the system's ANSI code page, which this would replace.
    EXPECT_EQ(manifest.find("activeCodePage"), std::string::npos);
}

TEST(WindowsResources, TheVersionResourceNamesTheProgramAndItsCopyright) {
    const wchar_t* program = L"" ZELVARO_PROGRAM;
    EXPECT_EQ(narrow(versionString(program, L"ProductName")), "Zelvaro");
    EXPECT_EQ(narrow(versionString(program, L"ProductVersion")), ZELVARO_VERSION);
    // The year the program was built, not a year written down once.
    EXPECT_EQ(narrow(versionString(program, L"LegalCopyright")),
              "Copyright (c) " ZELVARO_BUILD_YEAR " The Zelvaro authors. MIT License.");
}

TEST(WindowsResources, TheShippedQtIsTheOneBuiltAgainst) {
    const std::string version = narrow(versionString(L"" ZELVARO_QT_CORE, L"ProductVersion"));
    std::cout << "Qt6Core.dll: " << version << std::endl;
    EXPECT_EQ(version, QT_VERSION_STR ".0");
}

}  // namespace
