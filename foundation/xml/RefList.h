// A doubly linked ring of pointers closed by an anchor node, reached through a handle
// with a shared count. The element tree keeps its children in one, the settings document
// its sections and keys. The list never owns its values: the holder deletes them.
#pragma once

#include "foundation/xml/BlockPool.h"

template <typename T>
struct CRefListNode {
    T m_value;                 // null in the anchor and nowhere else
    CRefListNode* m_pPrev;
    CRefListNode* m_pNext;

    KOR_POOLED_ALLOCATION(CRefListNode)
};

template <typename T>
class CRefList {
public:
    using Node = CRefListNode<T>;

    // A new empty list: an anchor linked to itself and a count of 1. The two are made as
    // one block, since they are freed together: every element of a tree makes a list.
    CRefList()
    {
        Head* head = new Head{{nullptr, nullptr, nullptr}, 1};
        m_pAnchor = &head->anchor;
        m_pnRefCount = &head->count;
        m_pAnchor->m_pPrev = m_pAnchor;
        m_pAnchor->m_pNext = m_pAnchor;
    }

    // Handles are never copied: each list has exactly one.
    CRefList(const CRefList&) = delete;
    CRefList& operator=(const CRefList&) = delete;

    // A holder that forgot its Release still frees the nodes.
    ~CRefList() { Release(); }

    // Links a new node holding value between the last node and the anchor.
    Node* AddTail(T value)
    {
        Node* last = m_pAnchor->m_pPrev;
        Node* node = new Node{value, last, m_pAnchor};
        last->m_pNext = node;
        m_pAnchor->m_pPrev = node;
        return node;
    }

    // Drops the count; at 0 frees every node, the anchor and the count, but no value.
    void Release()
    {
        if (m_pnRefCount == nullptr)
            return;
        if (--*m_pnRefCount == 0) {
            Node* node = m_pAnchor->m_pNext;
            while (node != m_pAnchor) {
                Node* next = node->m_pNext;
                delete node;
                node = next;
            }
            delete reinterpret_cast<Head*>(m_pAnchor);   // the anchor, then its count
        }
        m_pAnchor = nullptr;
        m_pnRefCount = nullptr;
    }

    // Deletes the node's value, unlinks the node and frees it; returns the node that
    // followed (the anchor after the last value). An anchor is refused with null: freeing
    // it would leave its list dangling.
    static Node* RemoveAndDelete(Node* node)
    {
        if (node == nullptr || node->m_value == nullptr || node->m_pNext == node)
            return nullptr;
        Node* next = node->m_pNext;
        delete node->m_value;
        node->m_pPrev->m_pNext = next;
        next->m_pPrev = node->m_pPrev;
        delete node;
        return next;
    }

    // The node of the first value; the anchor itself when the list is empty.
    Node* GetHeadNode() const { return m_pAnchor->m_pNext; }
    bool IsEmpty() const { return m_pAnchor->m_pNext == m_pAnchor; }

    Node* m_pAnchor;
    int* m_pnRefCount;

private:
    struct Head {
        Node anchor;   // first member: a pointer to it is a pointer to the block
        int count;

        KOR_POOLED_ALLOCATION(Head)
    };
};
