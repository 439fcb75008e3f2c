// Fuzz target: loading a resource library (a PE file) from any bytes and reading from it the
// strings, dialog templates and icons the program reads, and a few more numbers.
// Invariants checked:
// - A file that does not load gives null with the error ERROR_MOD_NOT_FOUND or
//   ERROR_BAD_EXE_FORMAT.
// - A file that loads gives the same handle when loaded again, and is freed once per load:
//   it stays readable until the last free.
// - A string read is not empty; templates and icon images hold only what their bytes can
//   (see ResourceFuzzSupport.h), at each of the sizes the window layer asks an icon for.
// - Once freed, the handle reads nothing.
#include "ResourceFuzzSupport.h"

#include "platform/core/Types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The numbers the program reads, and neighbours and extremes besides.
constexpr UINT kIds[] = {0, 1, 15, 16, 100, 101, 102, 128, 129, 130, 1000, 1005, 1013, 5000, 5001, 5002, 5003, 6000, 6001, 65535};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace korfuzz;
    const std::wstring path = WriteInput("library.dll", data, size).wstring();
    HMODULE module = LoadLibraryW(path.c_str());
    if (module == nullptr) {
        const DWORD error = GetLastError();
        KOR_FUZZ_CHECK(error == ERROR_MOD_NOT_FOUND || error == ERROR_BAD_EXE_FORMAT);
        return 0;
    }
    KOR_FUZZ_CHECK(LoadLibraryW(path.c_str()) == module);

    for (UINT id : kIds) {
        std::wstring text;
        if (kor::LoadStringResource(module, id, text))
            KOR_FUZZ_CHECK(!text.empty());
        kor::DialogTemplate dialog;
        if (kor::LoadDialogTemplate(module, id, dialog))
            CheckDialogTemplate(dialog, size);
        // The sizes the window layer asks for, and one no icon holds.
        for (int iconSize : {16, 32, 48, 1000}) {
            kor::IconImage image;
            if (kor::LoadIconImage(module, id, iconSize, image))
                CheckIconImage(image, size);
        }
    }

    // The second load's reference keeps the library readable after the first free.
    std::wstring title;
    const bool hasTitle = kor::LoadStringResource(module, 102, title);
    KOR_FUZZ_CHECK(FreeLibrary(module));
    std::wstring text;
    KOR_FUZZ_CHECK(kor::LoadStringResource(module, 102, text) == hasTitle);
    if (hasTitle)
        KOR_FUZZ_CHECK(text == title);
    KOR_FUZZ_CHECK(FreeLibrary(module));
    kor::DialogTemplate dialog;
    kor::IconImage image;
    KOR_FUZZ_CHECK(!kor::LoadStringResource(module, 102, text));
    KOR_FUZZ_CHECK(!kor::LoadDialogTemplate(module, 102, dialog));
    KOR_FUZZ_CHECK(!kor::LoadIconImage(module, 128, 32, image));
    return 0;
}
