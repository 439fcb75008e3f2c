// Reading a dialog template resource (DLGTEMPLATEEX or the classic DLGTEMPLATE).
#pragma once

#include "platform/resources/ByteReader.h"
#include "platform/resources/Resources.h"

namespace kor::res {

// Parses the template's bytes; false when they are cut short or malformed.
bool ParseDialogTemplate(ByteSpan bytes, DialogTemplate& out);

} // namespace kor::res
