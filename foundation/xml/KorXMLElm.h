// One element of the XML tree: its name, the raw attribute text of its start tag, its
// trimmed text and its children. An element owns its children; the parent link owns nothing.
#pragma once

#include "foundation/xml/RefList.h"

#include <string>

class CKorXMLElm {
public:
    CKorXMLElm();
    virtual ~CKorXMLElm();

    CKorXMLElm(const CKorXMLElm&) = delete;
    CKorXMLElm& operator=(const CKorXMLElm&) = delete;

    // A big file makes one element per tag: they come from a pool of their own.
    KOR_POOLED_ALLOCATION(CKorXMLElm)

    // Deletes every child with its subtree; the child list stays, empty and usable.
    // Works without recursion and without memory of its own, so trees of any depth go
    // safely, also while memory runs short.
    void DeleteChildren();

    std::wstring m_strName;
    std::wstring m_strAttributes;
    std::wstring m_strText;
    CRefList<CKorXMLElm*> m_listChildren;
    CRefListNode<CKorXMLElm*>* m_pCurChild;
    CKorXMLElm* m_pParent;
};
