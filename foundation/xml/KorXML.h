// The two-level settings document: a root element holding sections, each section holding
// keys with text values. Loaded whole from an XML file, looked up by name (ASCII letters
// in any case), and written back in one fixed layout (UTF-8, CR LF line ends).
#pragma once

#include "foundation/xml/RefList.h"

#include <string>
#include <utility>

struct CKorXMLKey {
    CKorXMLKey() = default;
    CKorXMLKey(const std::wstring& name, const std::wstring& value) : m_strName(name), m_strValue(value) {}
    CKorXMLKey(const std::wstring& name, std::wstring&& value) : m_strName(name), m_strValue(std::move(value)) {}
    CKorXMLKey(std::wstring&& name, std::wstring&& value) : m_strName(std::move(name)), m_strValue(std::move(value)) {}

    std::wstring m_strName;
    std::wstring m_strValue;   // entity-decoded
};

// A section record; CKorXML::Clear deletes its keys and releases its list.
struct CKorXMLSection {
    std::wstring m_strName;
    CRefList<CKorXMLKey*> m_listKeys;
};

using CKorXMLSectionNode = CRefListNode<CKorXMLSection*>;
using CKorXMLKeyNode = CRefListNode<CKorXMLKey*>;

class CKorXML {
public:
    explicit CKorXML(const wchar_t* rootName);
    virtual ~CKorXML();

    CKorXML(const CKorXML&) = delete;
    CKorXML& operator=(const CKorXML&) = delete;

    // Replaces the content by the file's sections and keys. 1 when the file was parsed,
    // its root has the required name and no section name repeats; else 0. m_bLoaded tells
    // whether the parser offered a tree at all (also for a missing or empty file). A file
    // for which memory runs out fails like one that cannot be read: 0, m_bLoaded unchanged,
    // the document empty.
    int Load(const wchar_t* path);

    // Writes the document to path; a null or empty path does nothing.
    void Save(const wchar_t* path);

    // Deletes every section with its keys; no flag changes.
    void Clear();

    // The node of the first section or key whose name matches (ASCII letters in any
    // case), or null. The nodes stay valid until the next Load, Clear or destruction.
    CKorXMLSectionNode* FindSection(const wchar_t* name) const;
    static CKorXMLKeyNode* FindKey(CKorXMLSectionNode* sectionNode, const wchar_t* keyName);

    // The number held by the key "SaveEachVantel" of the section "Common"; 1 when absent.
    int GetSaveEachVantel() const;

    static std::wstring DecodeEntities(const wchar_t* text);
    static std::wstring EncodeEntities(const wchar_t* text);

private:
    // Load, which may raise std::bad_alloc.
    int LoadFile(const wchar_t* path);

protected:
    int m_bDuplicateSection;    // the last Load met a section name already taken
    std::wstring m_strRootName;

public:
    int m_bLoaded;              // read directly by the configuration step

protected:
    int m_bModified;            // the destructor saves the document when set
    CRefList<CKorXMLSection*> m_listSections;
    std::wstring m_strFilePath;
};
