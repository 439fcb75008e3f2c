// The framework's exception base. The system's code raises none of its own; the file
// exception (platform/system) derives from it, and the window layer's message dispatch
// catches it, reports it and carries on.
#pragma once

#include "platform/core/Types.h"

class CException {
public:
    virtual ~CException() = default;
    // Writes the text that describes the error into buffer (maxChars units, terminator
    // included); FALSE when there is none.
    virtual BOOL GetErrorMessage(LPWSTR buffer, UINT maxChars, UINT* helpContext = nullptr) const = 0;
};
