// Fuzz target: the settings document's Load, Save and Load again, with any bytes as the
// first file.
// Invariants checked:
// - The saved file loads with result 1 into the same sections, with the same keys and
//   values, in the same order, except for the names that the file's layout cannot carry:
//   a name reads back when the parser, given "<r><name>v</name><y>", makes of it one element
//   of exactly that name holding v, followed by its sibling y. Keys of other names are left
//   out, and so are sections of other names and sections left without a key.
// - Saving the reloaded document writes exactly the bytes of the first save.
// - No working copy is left in the temporary folder.
#include "SettingsFuzzSupport.h"

#include "foundation/xml/KorXMLParser.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>

namespace {

bool NameReadsBack(const std::wstring& name)
{
    CKorXMLParser parser;
    const std::wstring text = L"<r><" + name + L">v</" + name + L"><y>";
    if (parser.ParseText(text.c_str()) != 1 || parser.m_root.m_strName != L"r")
        return false;
    CRefListNode<CKorXMLElm*>* first = parser.m_root.m_listChildren.GetHeadNode();
    if (first->m_value == nullptr || first->m_pNext->m_value == nullptr || first->m_pNext->m_pNext->m_value != nullptr)
        return false;
    const CKorXMLElm* element = first->m_value;
    return element->m_strName == name && element->m_strText == L"v" && element->m_listChildren.IsEmpty() &&
           first->m_pNext->m_value->m_strName == L"y";
}

std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace korfuzz;
    const std::filesystem::path& copies = WorkingCopyFolder();
    const std::wstring path = WriteInput("settings.xml", data, size).wstring();
    const std::filesystem::path saved = ProcessFolder() / "saved.xml";
    const std::filesystem::path savedAgain = ProcessFolder() / "saved-again.xml";

    FuzzDoc doc;
    doc.Load(path.c_str());
    std::vector<Section> expected;
    for (Section& section : doc.Sections()) {
        if (!NameReadsBack(section.name))
            continue;
        Section kept{section.name, {}};
        for (auto& key : section.keys) {
            if (NameReadsBack(key.first))
                kept.keys.push_back(key);
        }
        if (!kept.keys.empty())
            expected.push_back(std::move(kept));
    }
    doc.Save(saved.wstring().c_str());
    KOR_FUZZ_CHECK(EntriesIn(copies) == 0);

    FuzzDoc reloaded;
    KOR_FUZZ_CHECK(reloaded.Load(saved.wstring().c_str()) == 1);
    KOR_FUZZ_CHECK(reloaded.Sections() == expected);
    reloaded.Save(savedAgain.wstring().c_str());
    KOR_FUZZ_CHECK(ReadAll(savedAgain) == ReadAll(saved));
    KOR_FUZZ_CHECK(EntriesIn(copies) == 0);
    return 0;
}
