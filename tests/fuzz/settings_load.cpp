// Fuzz target: the settings document's Load, with any bytes as the settings file.
// Invariants checked:
// - Load gives 0 or 1; a file that gives 1 is loaded (m_bLoaded) with no repeated section.
// - The loaded document keeps its layout: no empty section or key name, no empty value,
//   every section with a key, and every section and key found by the lookups at its own node
//   (so no name repeats under their comparison).
// - Loading the same file again into the same document gives the same result, flags and
//   content (each Load starts afresh).
// - GetSaveEachVantel answers for any content.
// - No working copy is left in the temporary folder.
#include "SettingsFuzzSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace korfuzz;
    const std::filesystem::path& copies = WorkingCopyFolder();
    const std::wstring path = WriteInput("settings.xml", data, size).wstring();

    FuzzDoc doc;
    const int result = doc.Load(path.c_str());
    KOR_FUZZ_CHECK(result == 0 || result == 1);
    if (result == 1) {
        KOR_FUZZ_CHECK(doc.m_bLoaded == 1);
        KOR_FUZZ_CHECK(doc.m_bDuplicateSection == 0);
    }
    KOR_FUZZ_CHECK(doc.m_bModified == 0);
    doc.CheckLayout();
    const std::vector<Section> sections = doc.Sections();
    if (doc.m_bLoaded == 0)
        KOR_FUZZ_CHECK(sections.empty());
    doc.GetSaveEachVantel();
    KOR_FUZZ_CHECK(EntriesIn(copies) == 0);

    const int loaded = doc.m_bLoaded;
    const int duplicate = doc.m_bDuplicateSection;
    KOR_FUZZ_CHECK(doc.Load(path.c_str()) == result);
    KOR_FUZZ_CHECK(doc.m_bLoaded == loaded);
    KOR_FUZZ_CHECK(doc.m_bDuplicateSection == duplicate);
    KOR_FUZZ_CHECK(doc.Sections() == sections);
    KOR_FUZZ_CHECK(EntriesIn(copies) == 0);
    return 0;
}
