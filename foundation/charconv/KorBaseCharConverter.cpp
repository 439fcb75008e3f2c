/*
 * Makes ICU converter names from Windows code pages and defines the base converter's destructor.
 */
#include "foundation/charconv/KorBaseCharConverter.h"

std::string MakeIcuConverterName(unsigned int codePage)
{
    if (codePage == 0)
        return std::string();
    // For example, code page 1252 gives "windows-1252".
    return "windows-" + std::to_string(codePage);
}

CKorBaseCharConverter::~CKorBaseCharConverter() = default;
