// Low-level file input and output on descriptors, named after the Windows C run time's
// <io.h>, and the few descriptor operations the working-copy file needs beyond it.
#pragma once

#include "platform/core/Types.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Open flags of _wsopen_s, with the Windows C run time's values.
#ifndef _O_RDONLY
#define _O_RDONLY 0x0000
#define _O_WRONLY 0x0001
#define _O_RDWR 0x0002
#define _O_APPEND 0x0008
#define _O_CREAT 0x0100
#define _O_TRUNC 0x0200
#define _O_EXCL 0x0400
#define _O_BINARY 0x8000
#endif
#ifndef _SH_DENYNO
#define _SH_DENYNO 0x40
#endif
#ifndef _S_IREAD
#define _S_IREAD 0x0100
#define _S_IWRITE 0x0080
#endif

// Opens path with the _O_ flags; a new file gets pmode's access (less the umask). Linux
// differs: only a regular file (or a link to one) opens, and opening never blocks, so a
// FIFO or a device is refused with EACCES instead of waiting or streaming without end;
// the share flag is not enforced, and _O_BINARY changes nothing.
errno_t _wsopen_s(int* fd, const wchar_t* path, int oflag, int shflag, int pmode);

// Reads up to count bytes at the descriptor's position: the number read, 0 at the end,
// -1 on an error.
int _read(int fd, void* buffer, unsigned int count);

// Writes count bytes at the descriptor's position: the number written or -1.
int _write(int fd, const void* buffer, unsigned int count);

// Closes the descriptor: 0 or -1.
int _close(int fd);

// Moves the position (origin SEEK_SET, SEEK_CUR or SEEK_END): the new position or -1.
long long _lseeki64(int fd, long long offset, int origin);

// The size of the open file, or -1.
long long _filelengthi64(int fd);

// Cuts or extends the open file to size bytes: 0 or an error number.
errno_t _chsize_s(int fd, long long size);

namespace kor {

// What _wmktemp_s does, creating the file exclusively under the new name, with the
// file kept open: fd receives a descriptor for reading and writing. The file is used
// through it alone, so a name swapped in a shared folder afterwards changes nothing.
// nativeName, when given, receives the file system's name of the file made. Memory is
// needed only before the file is made: once it is there, nothing can fail or throw.
errno_t CreateUniqueFile(wchar_t* nameTemplate, std::size_t sizeInChars, int* fd, std::string* nativeName = nullptr);

// Copies everything from the position of from to its end into to at its position,
// both positions moving on. 0, or the error number of the read or write that failed
// (ENOMEM when no buffer could be had for a copy that the kernel does not make).
errno_t CopyDescriptorData(int from, int to) noexcept;

// Removes path only while it still names the file open as fd (the same file, never a
// link to it), so a name that someone else took over is left alone. True when removed.
bool RemoveIfSameFile(const wchar_t* path, int fd);
// The same for the file system's name of the file; it needs no memory.
bool RemoveIfSameFile(const char* nativePath, int fd) noexcept;

} // namespace kor
