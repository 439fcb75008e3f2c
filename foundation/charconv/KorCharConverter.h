// Converts between wide strings and the bytes of one Windows code page through ICU.
// Every failure, a missing ICU converter included, yields an empty string.
#pragma once

#include "foundation/charconv/KorBaseCharConverter.h"

#include <cstdint>
#include <string>

struct UConverter;

class CKorCharConverter : public CKorBaseCharConverter {
public:
    CKorCharConverter() = default;
    ~CKorCharConverter() override;

    // Closes the open ICU converter and opens the one for codePage (ICU's default for 0).
    // A code page that ICU cannot open leaves no converter: later conversions give "".
    void SetCodePage(int codePage);

    // The text up to its first NUL character as code-page bytes.
    std::string ToMultiByte(const std::wstring& text) const;

    // The bytes up to the first NUL byte as wide text. No byte-order mark is skipped.
    std::wstring ToWide(const std::string& bytes) const;

private:
    std::wstring ToWideInChunks(const std::string& bytes, std::int64_t unitCapacity) const;

    UConverter* m_pUConverter = nullptr;
};
