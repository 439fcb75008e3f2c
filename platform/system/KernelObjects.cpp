/*
 * Keeps one process-wide table, guarded by a single mutex, from each handle (the owned object's
 * address) to its object: registering stores it, lookup finds it without taking ownership, and
 * releasing removes and deletes it.
 */
#include "platform/system/KernelObjects.h"

#include <map>
#include <mutex>

namespace kor {
namespace {

std::mutex& TableLock()
{
    static std::mutex lock;
    return lock;
}

std::map<HANDLE, std::unique_ptr<KernelObject>>& Table()
{
    static std::map<HANDLE, std::unique_ptr<KernelObject>> table;
    return table;
}

} // namespace

HANDLE RegisterHandle(std::unique_ptr<KernelObject> object)
{
    // The address is taken before the move empties object.
    HANDLE handle = object.get();
    std::lock_guard<std::mutex> guard(TableLock());
    Table()[handle] = std::move(object);
    return handle;
}

KernelObject* LookUpHandle(HANDLE handle)
{
    std::lock_guard<std::mutex> guard(TableLock());
    auto it = Table().find(handle);
    // The pointer stays valid only until the handle is released.
    return it == Table().end() ? nullptr : it->second.get();
}

bool ReleaseHandle(HANDLE handle)
{
    // Declared outside the locked block so the object is destroyed after the lock is dropped.
    std::unique_ptr<KernelObject> object;
    {
        std::lock_guard<std::mutex> guard(TableLock());
        auto it = Table().find(handle);
        if (it == Table().end())
            return false;
        object = std::move(it->second);
        Table().erase(it);
    }
    return true;
}

} // namespace kor
