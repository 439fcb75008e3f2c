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
    // Each child's own children move into this list before the child is deleted, so no
    // destructor below this one ever finds children of its own to delete. It takes no memory
    // of its own: a tree is also deleted while memory that ran out is being given back.
    using Node = CRefListNode<CKorXMLElm*>;
    Node* const anchor = m_listChildren.m_pAnchor;
    while (anchor != nullptr && anchor->m_pNext != anchor) {
        Node* node = anchor->m_pNext;
        CKorXMLElm* elm = node->m_value;
        anchor->m_pNext = node->m_pNext;
        node->m_pNext->m_pPrev = anchor;
        delete node;
        if (elm == nullptr)
            continue;
        Node* const inner = elm->m_listChildren.m_pAnchor;
        if (inner != nullptr && inner->m_pNext != inner) {
            Node* first = inner->m_pNext;
            Node* last = inner->m_pPrev;
            last->m_pNext = anchor->m_pNext;
            anchor->m_pNext->m_pPrev = last;
            anchor->m_pNext = first;
            first->m_pPrev = anchor;
            inner->m_pNext = inner;
            inner->m_pPrev = inner;
        }
        delete elm;
    }
    m_pCurChild = nullptr;
}
