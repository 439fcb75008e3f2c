#include "foundation/xml/KorXMLElm.h"

CKorXMLElm::CKorXMLElm()
    : m_pCurChild(nullptr)
    , m_pParent(nullptr)
{
}

CKorXMLElm::~CKorXMLElm()
{
    DeleteChildren();
    m_listChildren.Release();
}

void CKorXMLElm::DeleteChildren()
{
    // Each element's children are taken off before it is deleted, so no destructor
    // below this one ever finds children of its own to delete.
    std::vector<CKorXMLElm*> pending;
    DetachChildren(pending);
    while (!pending.empty()) {
        CKorXMLElm* elm = pending.back();
        pending.pop_back();
        elm->DetachChildren(pending);
        delete elm;
    }
    m_pCurChild = nullptr;
}

void CKorXMLElm::DetachChildren(std::vector<CKorXMLElm*>& pending)
{
    if (m_listChildren.m_pAnchor == nullptr)
        return;
    CRefListNode<CKorXMLElm*>* anchor = m_listChildren.m_pAnchor;
    CRefListNode<CKorXMLElm*>* node = anchor->m_pNext;
    while (node != anchor) {
        CRefListNode<CKorXMLElm*>* next = node->m_pNext;
        if (node->m_value != nullptr)
            pending.push_back(node->m_value);
        delete node;
        node = next;
    }
    anchor->m_pNext = anchor;
    anchor->m_pPrev = anchor;
}
