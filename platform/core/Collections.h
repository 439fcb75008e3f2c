// The framework's growable arrays, over std::vector. New elements are value-initialised
// (zero for numbers), as the framework's arrays are.
#pragma once

#include "platform/core/CString.h"
#include "platform/core/Types.h"

#include <stdexcept>
#include <vector>

// Keeps its elements in a std::vector; GetAt, SetAt, ElementAt, both operator[] and RemoveAt go
// through Check and throw std::out_of_range for an index outside 0 to GetSize() - 1, while
// InsertAt and SetAtGrow grow the array instead.
template <typename TYPE, typename ARG_TYPE = const TYPE&>
class CArray {
public:
    CArray() = default;
    virtual ~CArray() = default;

    INT_PTR GetSize() const noexcept { return static_cast<INT_PTR>(m_items.size()); }
    INT_PTR GetCount() const noexcept { return GetSize(); }
    // -1 for an empty array, so a loop up to GetUpperBound runs no times.
    INT_PTR GetUpperBound() const noexcept { return GetSize() - 1; }
    bool IsEmpty() const noexcept { return m_items.empty(); }

    // nGrowBy is accepted for the framework's signature; std::vector grows on its own.
    void SetSize(INT_PTR newSize, INT_PTR growBy = -1)
    {
        (void)growBy;
        // A negative size throws std::invalid_argument; growing value-initialises the new
        // elements.
        if (newSize < 0)
            throw std::invalid_argument("CArray::SetSize: negative size");
        m_items.resize(static_cast<std::size_t>(newSize));
    }

    INT_PTR Add(ARG_TYPE item)
    {
        m_items.push_back(item);
        // Returns the new element's index, one less than the new size.
        return GetSize() - 1;
    }
    void RemoveAll() noexcept { m_items.clear(); }
    void RemoveAt(INT_PTR index, INT_PTR count = 1)
    {
        Check(index);
        m_items.erase(m_items.begin() + index, m_items.begin() + index + count);
    }
    void InsertAt(INT_PTR index, ARG_TYPE item, INT_PTR count = 1)
    {
        // An index past the end first pads with value-initialised elements: with two elements,
        // InsertAt(4, x) makes the size 4 and then puts x at index 4, for a size of 5.
        if (index > GetSize())
            m_items.resize(static_cast<std::size_t>(index));
        m_items.insert(m_items.begin() + index, static_cast<std::size_t>(count), item);
    }
    void SetAtGrow(INT_PTR index, ARG_TYPE item)
    {
        // Grows to index + 1 when needed: on an empty array SetAtGrow(3, x) leaves zeros at 0 to 2
        // and x at 3.
        if (index >= GetSize())
            m_items.resize(static_cast<std::size_t>(index) + 1);
        m_items[static_cast<std::size_t>(index)] = item;
    }

    const TYPE& GetAt(INT_PTR index) const { Check(index); return m_items[static_cast<std::size_t>(index)]; }
    void SetAt(INT_PTR index, ARG_TYPE item) { Check(index); m_items[static_cast<std::size_t>(index)] = item; }
    TYPE& ElementAt(INT_PTR index) { Check(index); return m_items[static_cast<std::size_t>(index)]; }
    const TYPE& operator[](INT_PTR index) const { return GetAt(index); }
    TYPE& operator[](INT_PTR index) { return ElementAt(index); }
    // The pointer is the vector's storage and stops being valid once Add, InsertAt, SetSize or
    // SetAtGrow reallocates it.
    TYPE* GetData() noexcept { return m_items.data(); }
    const TYPE* GetData() const noexcept { return m_items.data(); }

private:
    void Check(INT_PTR index) const
    {
        if (index < 0 || index >= GetSize())
            throw std::out_of_range("CArray: index out of range");
    }

    std::vector<TYPE> m_items;
};

class CStringArray : public CArray<CString, const CString&> {
public:
    INT_PTR Add(const CString& item) { return CArray::Add(item); }
    // A null item is added as an empty string, since CString's constructor treats null as empty.
    INT_PTR Add(const wchar_t* item) { return CArray::Add(CString(item)); }
};
