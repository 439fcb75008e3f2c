// Laying a dialog template out in bytes as the resource compiler does, so that a test can
// write a template it has read back into a library, or craft one of its own.
#pragma once

#include "ResourceTestSupport.h"

#include "platform/resources/Resources.h"

#include <cstdint>
#include <string>
#include <vector>

namespace restest {

// "#n" names a menu or class by number, as the reader reports it.
inline void WriteName(Bytes& b, const std::wstring& name)
{
    if (name.empty())
        b.U16(0);
    else if (name[0] == L'#')
        b.U16(0xFFFF).U16(static_cast<std::uint16_t>(std::stoi(name.substr(1))));
    else
        b.Str(name);
}

// Lays a template out as the resource compiler does, in either layout.
inline std::vector<std::uint8_t> WriteTemplate(const kor::DialogTemplate& t)
{
    Bytes b;
    if (t.extended)
        b.U16(1).U16(0xFFFF).U32(t.helpId).U32(t.exStyle).U32(t.style);
    else
        b.U32(t.style).U32(t.exStyle);
    b.U16(static_cast<std::uint16_t>(t.items.size()));
    b.U16(t.x).U16(t.y).U16(t.cx).U16(t.cy);
    WriteName(b, t.menu);
    WriteName(b, t.windowClass);
    b.Str(t.title);
    if (t.style & 0x40) { // DS_SETFONT
        b.U16(t.pointSize);
        if (t.extended)
            b.U16(t.weight).U8(t.italic).U8(t.charset);
        b.Str(t.typeface);
    }
    for (const auto& item : t.items) {
        b.Align(4);
        if (t.extended)
            b.U32(item.helpId).U32(item.exStyle).U32(item.style);
        else
            b.U32(item.style).U32(item.exStyle);
        b.U16(item.x).U16(item.y).U16(item.cx).U16(item.cy);
        if (t.extended)
            b.U32(item.id);
        else
            b.U16(static_cast<std::uint16_t>(item.id));
        if (item.classAtom != 0)
            b.U16(0xFFFF).U16(item.classAtom);
        else
            b.Str(item.className);
        if (item.titleIsOrdinal)
            b.U16(0xFFFF).U16(item.titleOrdinal);
        else
            b.Str(item.title);
        if (t.extended) {
            b.U16(static_cast<std::uint16_t>(item.creationData.size()));
        } else if (!item.creationData.empty()) {
            b.U16(static_cast<std::uint16_t>(item.creationData.size() + 2)); // counts itself
        } else {
            b.U16(0);
        }
        for (std::uint8_t byte : item.creationData)
            b.U8(byte);
    }
    return b.Data();
}

} // namespace restest
