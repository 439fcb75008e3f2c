// The framework's root class with its run-time class records.
#pragma once

#include "platform/core/Types.h"

class CObject;

// One record per class that declares it: the class name and the record of its base.
struct CRuntimeClass {
    const char* m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema;
    CObject* (*m_pfnCreateObject)();
    const CRuntimeClass* m_pBaseClass;

    BOOL IsDerivedFrom(const CRuntimeClass* base) const;
    CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
};

#define RUNTIME_CLASS(class_name) (class_name::GetThisClass())

// Declares the class's run-time record; answers GetRuntimeClass with it.
#define DECLARE_DYNAMIC(class_name)                         \
public:                                                     \
    static const CRuntimeClass* GetThisClass();             \
    const CRuntimeClass* GetRuntimeClass() const override;

#define IMPLEMENT_DYNAMIC(class_name, base_class_name)                                   \
    const CRuntimeClass* class_name::GetThisClass()                                      \
    {                                                                                    \
        static const CRuntimeClass record = {#class_name, static_cast<int>(sizeof(class_name)), \
                                             0xFFFF, nullptr, RUNTIME_CLASS(base_class_name)}; \
        return &record;                                                                  \
    }                                                                                    \
    const CRuntimeClass* class_name::GetRuntimeClass() const { return class_name::GetThisClass(); }

class CObject {
public:
    virtual ~CObject() = default;
    virtual const CRuntimeClass* GetRuntimeClass() const;
    static const CRuntimeClass* GetThisClass();
    BOOL IsKindOf(const CRuntimeClass* cls) const;

protected:
    CObject() = default;
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;
};

// Debug checks of the framework: the expression is evaluated and otherwise ignored.
#ifndef ASSERT
#define ASSERT(f) ((void)(f))
#endif
#ifndef VERIFY
#define VERIFY(f) ((void)(f))
#endif
#ifndef ASSERT_VALID
#define ASSERT_VALID(p) ((void)(p))
#endif
#ifndef TRACE
#define TRACE(...) ((void)0)
#endif
