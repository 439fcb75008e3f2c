/*
 * Turns a dialog template's bytes into a DialogTemplate, reading the header, the optional font
 * block and then each item through one ByteReader. The first two words choose the extended or
 * classic layout, which differ in field order, in extra fields and in the width of item ids.
 * LoadDialogTemplate finds the template in a loaded module image by number and hands its bytes to
 * the parser.
 */
#include "platform/resources/DialogTemplateParser.h"

#include "platform/resources/ModuleImage.h"

#include <string>

namespace kor::res {

namespace {

// The style bit that says a font block follows the title.
constexpr DWORD kDsSetFont = 0x40;

// A menu or window class given by number is written as "#number", as resource names are.
std::wstring NameText(const ByteReader::NameOrOrdinal& field)
{
    if (field.isOrdinal)
        return L"#" + std::to_wstring(field.ordinal);
    return field.text;
}

// Reads the variable part of an item: its class, its title and its creation data.
void ReadItemTail(ByteReader& in, DialogItemTemplate& item, bool extended)
{
    ByteReader::NameOrOrdinal cls = in.NameOrOrdinalField();
    if (cls.isOrdinal)
        item.classAtom = cls.ordinal;
    else
        item.className = cls.text;
    ByteReader::NameOrOrdinal title = in.NameOrOrdinalField();
    item.titleIsOrdinal = title.isOrdinal;
    item.titleOrdinal = title.ordinal;
    item.title = title.text;
    // In the classic layout a word of 6 reads 4 bytes of data, and 0, 1 or 2 reads none.
    const WORD extra = in.U16();
    if (extended) {
        item.creationData = in.Bytes(extra);
    } else if (extra > 2) {
        // The classic layout counts the size word itself.
        item.creationData = in.Bytes(extra - 2u);
    }
}

} // namespace

bool ParseDialogTemplate(ByteSpan bytes, DialogTemplate& out)
{
    DialogTemplate t;
    ByteReader in(bytes);
    WORD itemCount = 0;

    std::uint16_t version = 0;
    std::uint16_t signature = 0;
    // Peeks without moving the reader; a span too short leaves both zero, so it is read as classic
    // and the reads below fail.
    bytes.U16At(0, version);
    bytes.U16At(2, signature);
    t.extended = version == 1 && signature == 0xFFFF;
    if (t.extended) {
        // Skips the version and signature words just checked.
        in.Skip(4);
        t.helpId = in.U32();
        t.exStyle = in.U32();
        t.style = in.U32();
    } else {
        t.style = in.U32();
        t.exStyle = in.U32();
    }
    itemCount = in.U16();
    t.x = in.I16();
    t.y = in.I16();
    t.cx = in.I16();
    t.cy = in.I16();
    t.menu = NameText(in.NameOrOrdinalField());
    t.windowClass = NameText(in.NameOrOrdinalField());
    t.title = in.String();
    if (t.style & kDsSetFont) {
        t.hasFont = true;
        t.pointSize = in.U16();
        if (t.extended) {
            t.weight = in.U16();
            t.italic = in.U8();
            t.charset = in.U8();
        }
        t.typeface = in.String();
    }
    // The header is checked before any item is read; a bad item later also returns false, leaving
    // out untouched.
    if (!in.Ok())
        return false;

    for (WORD i = 0; i < itemCount; ++i) {
        DialogItemTemplate item;
        // Each item starts on a 4-byte boundary counted from the start of the template.
        in.Align(4);
        if (t.extended) {
            item.helpId = in.U32();
            item.exStyle = in.U32();
            item.style = in.U32();
        } else {
            item.style = in.U32();
            item.exStyle = in.U32();
        }
        item.x = in.I16();
        item.y = in.I16();
        item.cx = in.I16();
        item.cy = in.I16();
        // Extended items carry a 32-bit id, classic ones a 16-bit id.
        item.id = t.extended ? in.U32() : in.U16();
        ReadItemTail(in, item, t.extended);
        if (!in.Ok())
            return false;
        t.items.push_back(std::move(item));
    }
    out = std::move(t);
    return true;
}

} // namespace kor::res

namespace kor {

bool LoadDialogTemplate(HINSTANCE module, UINT id, DialogTemplate& out)
{
    auto image = res::ImageOf(module);
    res::ByteSpan bytes;
    // Only ids that fit in a WORD can be looked up; an unknown module or a missing resource gives
    // false.
    if (!image || id > 0xFFFF || !image->FindResource(res::kRtDialog, static_cast<WORD>(id), bytes))
        return false;
    return res::ParseDialogTemplate(bytes, out);
}

} // namespace kor
