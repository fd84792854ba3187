// Windows: which names are opened in the \\?\ form, and what that form is. Run under Wine.
#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

#include "long_path.hpp"

namespace {

std::string narrow(const std::wstring& wide) {
    return {wide.begin(), wide.end()};  // the cases are ASCII
}

std::wstring current_directory() {
    wchar_t directory[MAX_PATH * 4];
    const DWORD length = GetCurrentDirectoryW(MAX_PATH * 4, directory);
    return {directory, length};
}

TEST(LongPath, FullPathsOfMaxPathOrMoreTakeTheExtendedForm) {
    const std::wstring here = current_directory();
    ASSERT_FALSE(here.empty());
    ASSERT_NE(here.back(), L'\\') << "a test directory, not a drive's root";
    const std::wstring parent = here.substr(0, here.rfind(L'\\'));
    // Three folders of a hundred characters: every case's full path is past MAX_PATH.
    const std::wstring folder(100, L'f');
    const std::wstring deep = folder + L'\\' + folder + L'\\' + folder;
    const std::wstring deep_slashes = folder + L'/' + folder + L'/' + folder;
    const std::wstring up_to_max = std::wstring(L"C:\\") + std::wstring(MAX_PATH - 4, L'n');
    const struct {
        std::wstring path;
        std::wstring opened;
    } cases[] = {
        {L"C:\\" + deep + L"\\file", L"\\\\?\\C:\\" + deep + L"\\file"},
        {L"C:/" + deep_slashes + L"/skipped/.././file", L"\\\\?\\C:\\" + deep + L"\\file"},
        {deep + L"\\file", L"\\\\?\\" + here + L'\\' + deep + L"\\file"},
        {L"..\\" + deep, L"\\\\?\\" + parent + L'\\' + deep},
        {L"\\\\server\\share\\" + deep, L"\\\\?\\UNC\\server\\share\\" + deep},
        // taken as they are: already extended, a device, short full paths, the empty name
        {L"\\\\?\\C:\\" + deep + L"\\..\\file", L"\\\\?\\C:\\" + deep + L"\\..\\file"},
        {L"\\\\.\\pipe\\" + deep, L"\\\\.\\pipe\\" + deep},
        {L"C:\\short\\..\\file.txt", L"C:\\short\\..\\file.txt"},
        {L"file.txt", L"file.txt"},
        {up_to_max, up_to_max},  // MAX_PATH - 1 characters
        {up_to_max + L'n', L"\\\\?\\" + up_to_max + L'n'},
        {L"", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(narrow(long_path_form(c.path.c_str())), narrow(c.opened))
            << "the path " << narrow(c.path) << " in " << narrow(here);
    }
}

}  // namespace
