// The code page that a converter's bytes are in, and the ICU converter name made from it.
#pragma once

#include <cstdint>
#include <string>

// "windows-" followed by the code page in decimal; the empty string for code page 0,
// which selects ICU's default converter.
std::string MakeIcuConverterName(unsigned int codePage);

class CKorBaseCharConverter {
public:
    CKorBaseCharConverter() = default;
    CKorBaseCharConverter(const CKorBaseCharConverter&) = delete;
    CKorBaseCharConverter& operator=(const CKorBaseCharConverter&) = delete;
    virtual ~CKorBaseCharConverter();

    std::int32_t GetCodePage() const { return m_nCodePage; }
    const std::string& GetConverterName() const { return m_strConverterName; }

protected:
    std::int32_t m_nCodePage = 0;
    std::string m_strConverterName;
};
