// The objects behind this layer's handles (processes, access tokens). A handle is the
// address of a live object; closing deletes it. Unknown handles are refused, not followed.
#pragma once

#include "platform/core/Types.h"

#include <memory>

namespace kor {

class KernelObject {
public:
    virtual ~KernelObject() = default;
};

// Takes ownership and returns the handle that names the object.
HANDLE RegisterHandle(std::unique_ptr<KernelObject> object);

// The object a handle names, or null when the handle is not a live one of this layer.
KernelObject* LookUpHandle(HANDLE handle);

// Deletes the object; false when the handle is not a live one.
bool ReleaseHandle(HANDLE handle);

// The value GetCurrentProcess returns.
inline HANDLE CurrentProcessPseudoHandle() { return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-1)); }

template <typename T>
T* LookUpHandleAs(HANDLE handle)
{
    return dynamic_cast<T*>(LookUpHandle(handle));
}

} // namespace kor
