/*
 * Tests for CRefList, a circular doubly linked ring whose anchor node holds a null value and marks
 * both ends. Walk collects values from the anchor's follower until it meets a null value, and
 * RingIsConsistent checks each next/prev pair once around the ring. The tests cover a fresh list's
 * anchor and count, the order of tail insertion, and RemoveAndDelete, which unlinks a node and
 * returns its follower but refuses the anchor and nullptr.
 */
#include "foundation/xml/KorXML.h"
#include "foundation/xml/RefList.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

template <typename T>
std::vector<T> Walk(const CRefList<T>& list)
{
    std::vector<T> values;
    // The walk ends at the anchor's null value, so a ring holding n values gives n entries.
    for (CRefListNode<T>* node = list.m_pAnchor->m_pNext; node != nullptr && node->m_value != nullptr;
         node = node->m_pNext)
        values.push_back(node->m_value);
    return values;
}

// Every node's neighbours point back at it, all the way round the ring.
template <typename T>
bool RingIsConsistent(const CRefList<T>& list)
{
    CRefListNode<T>* node = list.m_pAnchor;
    // A do-while runs the body once before testing, so the anchor's own links are checked even
    // when it is the only node.
    do {
        if (node->m_pNext->m_pPrev != node || node->m_pPrev->m_pNext != node)
            return false;
        node = node->m_pNext;
    } while (node != list.m_pAnchor);
    return true;
}

} // namespace

TEST(RefList, NewListIsAnAnchorLinkedToItselfWithCountOne)
{
    CRefList<int*> list;
    ASSERT_NE(list.m_pAnchor, nullptr);
    EXPECT_EQ(list.m_pAnchor->m_value, nullptr);
    EXPECT_EQ(list.m_pAnchor->m_pNext, list.m_pAnchor);
    EXPECT_EQ(list.m_pAnchor->m_pPrev, list.m_pAnchor);
    ASSERT_NE(list.m_pnRefCount, nullptr);
    // A new list's shared count starts at one.
    EXPECT_EQ(*list.m_pnRefCount, 1);
    EXPECT_TRUE(Walk(list).empty());
}

TEST(RefList, AddTailKeepsOrderAndLinksBothWays)
{
    int values[4] = {};
    CRefList<int*> list;
    CRefListNode<int*>* first = list.AddTail(&values[0]);
    EXPECT_EQ(list.m_pAnchor->m_pNext, first);
    EXPECT_EQ(list.m_pAnchor->m_pPrev, first);
    EXPECT_EQ(first->m_pNext, list.m_pAnchor);
    EXPECT_EQ(first->m_pPrev, list.m_pAnchor);
    EXPECT_EQ(Walk(list), std::vector<int*>{&values[0]});

    // Nodes 1 to 3 are added after node 0, and each returned node holds the pointer that was
    // passed in.
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(list.AddTail(&values[i])->m_value, &values[i]);
    EXPECT_EQ(Walk(list), (std::vector<int*>{&values[0], &values[1], &values[2], &values[3]}));
    EXPECT_TRUE(RingIsConsistent(list));
    list.Release();
    EXPECT_EQ(list.m_pAnchor, nullptr);   // released: the handle is not used again
}

TEST(RefList, RemoveAndDeleteReturnsTheFollowerAndRefusesTheAnchor)
{
    CRefList<CKorXMLKey*> list;
    // The anchor of an empty list is linked to itself: nothing is freed, the list stays usable.
    EXPECT_EQ(CRefList<CKorXMLKey*>::RemoveAndDelete(list.m_pAnchor), nullptr);
    EXPECT_EQ(CRefList<CKorXMLKey*>::RemoveAndDelete(nullptr), nullptr);

    CRefListNode<CKorXMLKey*>* a = list.AddTail(new CKorXMLKey(L"a", L"1"));
    CRefListNode<CKorXMLKey*>* b = list.AddTail(new CKorXMLKey(L"b", L"2"));
    CRefListNode<CKorXMLKey*>* c = list.AddTail(new CKorXMLKey(L"c", L"3"));

    // The anchor of a filled list is refused as well.
    EXPECT_EQ(CRefList<CKorXMLKey*>::RemoveAndDelete(list.m_pAnchor), nullptr);
    EXPECT_EQ(Walk(list).size(), 3u);

    // With a, b and c in the ring, removing the middle node b returns its follower c.
    EXPECT_EQ(CRefList<CKorXMLKey*>::RemoveAndDelete(b), c);
    EXPECT_TRUE(RingIsConsistent(list));
    // Removing the last node returns the anchor, which is recognised by its null value.
    CRefListNode<CKorXMLKey*>* afterLast = CRefList<CKorXMLKey*>::RemoveAndDelete(c);
    EXPECT_EQ(afterLast, list.m_pAnchor);
    EXPECT_EQ(afterLast->m_value, nullptr);
    std::vector<CKorXMLKey*> left = Walk(list);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]->m_strName, L"a");

    // Removing every key from the head, the way the settings document empties a section.
    CRefListNode<CKorXMLKey*>* node = a;
    // Each call returns the follower of the node it removes, so the loop runs from a until it gets
    // back the anchor.
    while (node != nullptr && node->m_value != nullptr)
        node = CRefList<CKorXMLKey*>::RemoveAndDelete(node);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_TRUE(RingIsConsistent(list));
    list.AddTail(new CKorXMLKey(L"d", L"4"));
    EXPECT_EQ(Walk(list).size(), 1u);
    // The remaining key is removed through RemoveAndDelete before Release, in the same way as the
    // earlier keys.
    CRefList<CKorXMLKey*>::RemoveAndDelete(list.GetHeadNode());
    list.Release();
}
