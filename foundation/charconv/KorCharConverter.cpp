#include "foundation/charconv/KorCharConverter.h"

#include "platform/core/Memory.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <memory>

namespace {

// A zero-filled work array: on the stack up to kLocalUnits elements, else on the heap
// with exactly the capacity asked for.
template <typename T>
class WorkArray {
public:
    static constexpr std::int32_t kLocalUnits = 512;

    explicit WorkArray(std::int32_t capacity)
    {
        if (capacity > kLocalUnits) {
            m_heap.reset(new T[static_cast<std::size_t>(capacity)]());
            m_data = m_heap.get();
        }
    }
    WorkArray(const WorkArray&) = delete;
    WorkArray& operator=(const WorkArray&) = delete;

    T* data() { return m_data; }

private:
    T m_local[kLocalUnits] = {};
    std::unique_ptr<T[]> m_heap;
    T* m_data = m_local;
};

// The UTF-16 units the text needs: a character outside the BMP takes two of them, since
// wchar_t holds a whole code point here.
std::int64_t Utf16Length(const std::wstring& text)
{
    std::int64_t units = 0;
    for (wchar_t ch : text) {
        const auto code = static_cast<std::uint32_t>(ch);
        units += (code > 0xFFFF && code <= 0x10FFFF) ? 2 : 1;
    }
    return units;
}

// ICU capacities are 32-bit signed; a text too long for them cannot be converted.
bool FitsCapacity(std::int64_t capacity)
{
    return capacity > 0 && capacity <= INT32_MAX;
}

} // namespace

CKorCharConverter::~CKorCharConverter()
{
    ucnv_close(m_pUConverter);
}

void CKorCharConverter::SetCodePage(int codePage)
{
    ucnv_close(m_pUConverter);
    m_pUConverter = nullptr;
    m_nCodePage = codePage;
    m_strConverterName = MakeIcuConverterName(static_cast<unsigned int>(codePage));
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(m_strConverterName.empty() ? nullptr : m_strConverterName.c_str(), &status);
    if (U_FAILURE(status)) {
        ucnv_close(converter);
        return;
    }
    m_pUConverter = converter;
}

std::string CKorCharConverter::ToMultiByte(const std::wstring& text) const
{
    if (m_pUConverter == nullptr)
        return std::string();

    const std::int64_t unitCapacity = Utf16Length(text) + 1;
    if (!FitsCapacity(unitCapacity))
        return std::string();
    WorkArray<UChar> units(static_cast<std::int32_t>(unitCapacity));
    std::int32_t unitLength = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromWCS(units.data(), static_cast<std::int32_t>(unitCapacity), &unitLength, text.c_str(), -1, &status);
    if (U_FAILURE(status))
        return std::string();

    const std::int64_t byteCapacity = (static_cast<std::int64_t>(unitLength) + 11) * ucnv_getMaxCharSize(m_pUConverter);
    if (!FitsCapacity(byteCapacity))
        return std::string();
    WorkArray<char> bytes(static_cast<std::int32_t>(byteCapacity));
    status = U_ZERO_ERROR;
    ucnv_fromUChars(m_pUConverter, bytes.data(), static_cast<std::int32_t>(byteCapacity), units.data(), unitLength, &status);
    if (U_FAILURE(status))
        return std::string();
    // The byte capacity always leaves room for the terminator ICU writes.
    return std::string(bytes.data());
}

std::wstring CKorCharConverter::ToWide(const std::string& bytes) const
{
    if (m_pUConverter == nullptr)
        return std::wstring();

    const std::int8_t minCharSize = ucnv_getMinCharSize(m_pUConverter);
    if (minCharSize <= 0)
        return std::wstring();
    const std::int64_t unitCapacity = (static_cast<std::int64_t>(bytes.size()) + 1) / minCharSize;
    if (!FitsCapacity(unitCapacity))
        return std::wstring();
    if (unitCapacity > WorkArray<UChar>::kLocalUnits)
        return ToWideInChunks(bytes, unitCapacity);

    WorkArray<UChar> units(static_cast<std::int32_t>(unitCapacity));
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t unitLength =
        ucnv_toUChars(m_pUConverter, units.data(), static_cast<std::int32_t>(unitCapacity), bytes.c_str(), -1, &status);
    // An output that filled the array without its terminator is a (negative) warning and
    // still counts; the length given below keeps the next step inside the array.
    if (U_FAILURE(status))
        return std::wstring();

    const std::int64_t wideCapacity = static_cast<std::int64_t>(unitLength) + 1;
    if (!FitsCapacity(wideCapacity))
        return std::wstring();
    WorkArray<wchar_t> wide(static_cast<std::int32_t>(wideCapacity));
    std::int32_t wideLength = 0;
    status = U_ZERO_ERROR;
    u_strToWCS(wide.data(), static_cast<std::int32_t>(wideCapacity), &wideLength, units.data(), unitLength, &status);
    if (U_FAILURE(status))
        return std::wstring();
    return std::wstring(wide.data());
}

std::wstring CKorCharConverter::ToWideInChunks(const std::string& bytes, std::int64_t unitCapacity) const
{
    // A long text goes through the local arrays a piece at a time, each piece appended
    // to the result, instead of through whole-text work arrays: the text is
    // held once as bytes and once as wide characters. The converter keeps its state
    // between the pieces, so the result is the one a single conversion gives, and it
    // fails where that would: when more UTF-16 units come out than unitCapacity.
    const char* source = bytes.c_str();
    const char* const sourceEnd = source + std::strlen(source);
    std::wstring result;
    result.reserve(static_cast<std::size_t>(unitCapacity));
    kor::AdviseLargeBuffer(result.data(), result.capacity() * sizeof(wchar_t));
    WorkArray<UChar> units(WorkArray<UChar>::kLocalUnits);
    WorkArray<wchar_t> wide(WorkArray<wchar_t>::kLocalUnits);
    UChar* const unitsEnd = units.data() + WorkArray<UChar>::kLocalUnits;
    std::int64_t totalUnits = 0;
    std::size_t carried = 0;   // a lead surrogate kept for the piece that holds its pair
    ucnv_resetToUnicode(m_pUConverter);
    for (;;) {
        UChar* target = units.data() + carried;
        UErrorCode status = U_ZERO_ERROR;
        ucnv_toUnicode(m_pUConverter, &target, unitsEnd, &source, sourceEnd, nullptr, true, &status);
        const bool more = status == U_BUFFER_OVERFLOW_ERROR;
        if (U_FAILURE(status) && !more)
            return std::wstring();
        std::size_t count = static_cast<std::size_t>(target - units.data());
        totalUnits += static_cast<std::int64_t>(count - carried);
        if (totalUnits > unitCapacity)
            return std::wstring();
        carried = more && count > 0 && U16_IS_LEAD(units.data()[count - 1]) ? 1 : 0;
        count -= carried;

        std::int32_t wideLength = 0;
        status = U_ZERO_ERROR;
        u_strToWCS(wide.data(), WorkArray<wchar_t>::kLocalUnits, &wideLength, units.data(),
                   static_cast<std::int32_t>(count), &status);
        if (U_FAILURE(status))
            return std::wstring();
        // The text ends at its first NUL character, as a terminated array would.
        const wchar_t* const nul = std::wmemchr(wide.data(), L'\0', static_cast<std::size_t>(wideLength));
        if (nul != nullptr) {
            result.append(wide.data(), static_cast<std::size_t>(nul - wide.data()));
            break;
        }
        result.append(wide.data(), static_cast<std::size_t>(wideLength));
        if (carried != 0)
            units.data()[0] = units.data()[count];
        if (!more)
            break;
    }
    return result;
}
