// Fuzz target: the dialog template reader alone (DLGTEMPLATEEX and DLGTEMPLATE), on any bytes.
// Invariants checked, for bytes that read as a template:
// - Everything in it came from the bytes (see CheckDialogTemplate).
// - Bytes after the template change nothing: the same bytes followed by more read as the
//   same template.
#include "ResourceFuzzSupport.h"

#include "platform/resources/DialogTemplateParser.h"

#include <cstdint>
#include <vector>

namespace {

bool SameItem(const kor::DialogItemTemplate& a, const kor::DialogItemTemplate& b)
{
    return a.helpId == b.helpId && a.exStyle == b.exStyle && a.style == b.style && a.x == b.x && a.y == b.y &&
           a.cx == b.cx && a.cy == b.cy && a.id == b.id && a.classAtom == b.classAtom && a.className == b.className &&
           a.titleIsOrdinal == b.titleIsOrdinal && a.titleOrdinal == b.titleOrdinal && a.title == b.title &&
           a.creationData == b.creationData;
}

bool SameTemplate(const kor::DialogTemplate& a, const kor::DialogTemplate& b)
{
    if (a.extended != b.extended || a.helpId != b.helpId || a.exStyle != b.exStyle || a.style != b.style ||
        a.x != b.x || a.y != b.y || a.cx != b.cx || a.cy != b.cy || a.menu != b.menu ||
        a.windowClass != b.windowClass || a.title != b.title || a.hasFont != b.hasFont ||
        a.pointSize != b.pointSize || a.weight != b.weight || a.italic != b.italic || a.charset != b.charset ||
        a.typeface != b.typeface || a.items.size() != b.items.size())
        return false;
    for (std::size_t i = 0; i < a.items.size(); ++i) {
        if (!SameItem(a.items[i], b.items[i]))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace korfuzz;
    kor::DialogTemplate dialog;
    if (!kor::res::ParseDialogTemplate(kor::res::ByteSpan{data, size}, dialog))
        return 0;
    CheckDialogTemplate(dialog, size);

    std::vector<std::uint8_t> longer(data, data + size);
    longer.resize(size + 64, 0xA5);
    kor::DialogTemplate again;
    KOR_FUZZ_CHECK(kor::res::ParseDialogTemplate(kor::res::ByteSpan{longer.data(), longer.size()}, again));
    KOR_FUZZ_CHECK(SameTemplate(dialog, again));
    return 0;
}
