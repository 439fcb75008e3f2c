// A small, forgiving XML reader: it turns a file's text (UTF-8) into a tree of
// CKorXMLElm below its root element. It knows start, end and self-closing tags,
// declarations ("<!" and "<?", ignored) and comments; it splits no attributes, decodes
// no entities and reports no syntax error. Only a faulty comment or an unreadable file fails.
#pragma once

#include "foundation/xml/KorXMLElm.h"

#include <string>

class CKorXMLParser {
public:
    CKorXMLParser();
    virtual ~CKorXMLParser();

    CKorXMLParser(const CKorXMLParser&) = delete;
    CKorXMLParser& operator=(const CKorXMLParser&) = delete;

    // Reads the file as UTF-8 and parses it. 1 on success, also for a missing or empty
    // file (the tree is then left untouched); 0 when an existing file yields no text or
    // its comments are faulty. The text of a parsed file is not kept: m_strContent is then
    // empty.
    int ParseFile(const wchar_t* path);

    // Replaces the tree by the one the text describes (null counts as empty). 0 only
    // when a comment is unterminated or nested; the tree is then empty.
    int ParseText(const wchar_t* text);

    // Removes every "<!--" ... "-->" from m_strContent. 0 when a comment has no end or
    // another opens inside it; the comments before that one stay removed.
    int StripComments();

    std::wstring m_strContent;
    CKorXMLElm m_root;
    CKorXMLElm* m_pCurrent;

private:
    void ResetTree();
    // Parses m_strContent as it stands into the (reset) tree. With releaseParsed the text
    // is not read again afterwards: its memory goes back as the scan passes it.
    int ParseContent(bool releaseParsed);
};
