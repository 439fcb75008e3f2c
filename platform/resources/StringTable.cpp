/*
 * Reads one string-table string: LoadStringResource looks up block id/16 + 1 in the module's
 * image, first language, and StringFromBlock steps through that block's counted UTF-16 entries to
 * entry id % 16, so id 35 is entry 3 of block 3. CString::LoadString leaves its text untouched
 * when loading fails.
 */
#include "platform/resources/StringTable.h"

#include "platform/core/CString.h"
#include "platform/resources/ModuleImage.h"
#include "platform/resources/Resources.h"

#include <vector>

namespace kor::res {

bool StringFromBlock(ByteSpan block, unsigned index, std::wstring& out)
{
    ByteReader in(block);
    // Each entry is a count of units followed by that many units, so skipping index counted runs
    // reaches the wanted entry.
    for (unsigned i = 0; i < index; ++i)
        in.Skip(std::size_t(in.U16()) * 2);
    const std::uint16_t length = in.U16();
    std::vector<std::uint16_t> units(length);
    for (auto& u : units)
        u = in.U16();
    if (!in.Ok() || length == 0)
        return false;
    out = WideFromUtf16(units.data(), units.size());
    return true;
}

} // namespace kor::res

namespace kor {

bool LoadStringResource(HINSTANCE module, UINT id, std::wstring& out)
{
    auto image = res::ImageOf(module);
    res::ByteSpan block;
    if (!image || id > 0xFFFF || !image->FindResource(res::kRtString, static_cast<WORD>(id / 16 + 1), block))
        return false;
    return res::StringFromBlock(block, id % 16, out);
}

} // namespace kor

BOOL CString::LoadString(UINT id)
{
    std::wstring text;
    if (!kor::LoadStringResource(AfxGetResourceHandle(), id, text))
        return FALSE;
    m_str = std::move(text);
    return TRUE;
}
