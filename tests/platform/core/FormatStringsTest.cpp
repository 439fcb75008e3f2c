/*
 * Tests AfxFormatStrings: each %n from 1 to the count is replaced by string n, and any other %
 * sequence stays as written.
 */
#include "platform/core/CString.h"

#include <gtest/gtest.h>

namespace {

TEST(FormatStringsTest, NumberedPlacesTakeTheirStrings)
{
    LPCWSTR two[] = {L"core", L"disk full"};
    LPCWSTR withPlaces[] = {L"%2 and %1", L"100%"};
    LPCWSTR withNull[] = {nullptr};
    struct Case {
        const wchar_t* format;
        LPCWSTR const* strings;
        // The count limits the places filled: with 1, %2 stays literally.
        int count;
        const wchar_t* expected;
    } cases[] = {
        {L"%1: %2", two, 2, L"core: disk full"},
        {L"%2 (%1) %2", two, 2, L"disk full (core) disk full"},
        {L"no places", two, 2, L"no places"},
        {L"%3 and %0 and %% and %s", two, 2, L"%3 and %0 and %% and %s"},  // beyond the strings, or no place
        {L"%1", two, 1, L"core"},
        {L"%2", two, 1, L"%2"},
        {L"ends in %", two, 2, L"ends in %"},
        {L"[%1|%2]", withPlaces, 2, L"[%2 and %1|100%]"},  // what is put in is not searched again
        {L"<%1>", withNull, 1, L"<>"},
        {L"", two, 2, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << testing::PrintToString(std::wstring(c.format)));
        // Starts non-empty, showing that the result replaces the string's old contents.
        CString text(L"before");
        AfxFormatStrings(text, c.format, c.strings, c.count);
        EXPECT_EQ(text, c.expected);
    }
}

} // namespace
