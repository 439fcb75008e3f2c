// The settings document as the settings fuzz targets see it: its sections and keys as plain
// values, and a temporary folder for its working copies that must be empty between calls.
#pragma once

#include "FuzzSupport.h"

#include "foundation/xml/KorXML.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace korfuzz {

struct Section {
    std::wstring name;
    std::vector<std::pair<std::wstring, std::wstring>> keys;
    bool operator==(const Section&) const = default;
};

class FuzzDoc : public CKorXML {
public:
    FuzzDoc() : CKorXML(L"config") {}
    using CKorXML::m_bDuplicateSection;
    using CKorXML::m_bModified;

    std::vector<Section> Sections() const
    {
        std::vector<Section> out;
        for (CKorXMLSectionNode* s = m_listSections.GetHeadNode(); s->m_value != nullptr; s = s->m_pNext) {
            Section section{s->m_value->m_strName, {}};
            for (CKorXMLKeyNode* k = s->m_value->m_listKeys.GetHeadNode(); k->m_value != nullptr; k = k->m_pNext)
                section.keys.emplace_back(k->m_value->m_strName, k->m_value->m_strValue);
            out.push_back(std::move(section));
        }
        return out;
    }

    // What every loaded document keeps: names and values present, every section with a key,
    // each name found by the lookups at its own node (so none repeats).
    void CheckLayout() const
    {
        for (CKorXMLSectionNode* s = m_listSections.GetHeadNode(); s->m_value != nullptr; s = s->m_pNext) {
            KOR_FUZZ_CHECK(!s->m_value->m_strName.empty());
            KOR_FUZZ_CHECK(!s->m_value->m_listKeys.IsEmpty());
            KOR_FUZZ_CHECK(FindSection(s->m_value->m_strName.c_str()) == s);
            for (CKorXMLKeyNode* k = s->m_value->m_listKeys.GetHeadNode(); k->m_value != nullptr; k = k->m_pNext) {
                KOR_FUZZ_CHECK(!k->m_value->m_strName.empty());
                KOR_FUZZ_CHECK(!k->m_value->m_strValue.empty());
                KOR_FUZZ_CHECK(FindKey(s, k->m_value->m_strName.c_str()) == k);
            }
        }
    }
};

// The folder that TMPDIR names for the document's working copies, made at first use.
inline const std::filesystem::path& WorkingCopyFolder()
{
    static const std::filesystem::path folder = [] {
        std::filesystem::path path = ProcessFolder() / "tmp";
        std::filesystem::create_directories(path);
        ::setenv("TMPDIR", path.c_str(), 1);
        return path;
    }();
    return folder;
}

} // namespace korfuzz
