// Windows named shared memory backed by the paging file, the table's memory, private pages and
// read-only file mappings.
#ifdef _WIN32
#include "platform/platform.h"

#include <cstring>

#include "platform/windows_api.h"

namespace platform {

namespace {

HANDLE createPagingFileMapping(const char* name, std::size_t size) {
  const unsigned long long bytes = size;
  return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, DWORD(bytes >> 32),
                            DWORD(bytes & 0xFFFFFFFFu), name);
}

}  // namespace

bool createSharedMapping(const char* name, std::size_t size, Mapping& mapping) {
  if (size == 0 || std::strlen(name) + 1 > sizeof(Mapping::name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // The name lives only as long as a handle to it: there are no leftovers of dead processes.
  // A block of our name that already exists belongs to someone else, who could see or change
  // our tables through it; we take a nameless block instead of joining theirs.
  HANDLE handle = createPagingFileMapping(name, size);
  if (handle && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(handle);
    handle = createPagingFileMapping(nullptr, size);
  }
  // Paging-file space is committed here, so a block that does not fit fails now.
  if (!handle) return false;
  void* view = MapViewOfFile(handle, FILE_MAP_ALL_ACCESS, 0, 0, size);
  if (!view) {
    DWORD error = GetLastError();
    CloseHandle(handle);
    SetLastError(error);
    return false;
  }
  mapping.view = view;
  mapping.size = size;
  mapping.handle = handle;
  std::memcpy(mapping.name, name, std::strlen(name) + 1);
  return true;
}

void closeSharedMapping(Mapping& mapping) {
  if (mapping.view) UnmapViewOfFile(mapping.view);
  if (mapping.handle) CloseHandle(mapping.handle);
  mapping = Mapping{};
}

// A paging-file mapping ends with the last handle to it, so a dead process leaves nothing.
void removeStaleSharedMappings(const char*) {}

const void* mapFileReadOnly(const char* path, std::size_t& size) {
  size = 0;
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  LARGE_INTEGER length;
  length.QuadPart = 0;
  if (!GetFileSizeEx(file, &length) || length.QuadPart <= 0 ||
      static_cast<unsigned long long>(length.QuadPart) > SIZE_MAX) {
    // Empty (nothing to map), or larger than this build's address space can ever hold.
    CloseHandle(file);
    SetLastError(length.QuadPart > 0 ? ERROR_FILE_TOO_LARGE : ERROR_FILE_INVALID);
    return nullptr;
  }
  HANDLE mappingHandle = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  DWORD error = GetLastError();
  CloseHandle(file);
  if (!mappingHandle) {
    SetLastError(error);
    return nullptr;
  }
  // The view keeps the mapping alive: neither handle is needed after this.
  const void* view = MapViewOfFile(mappingHandle, FILE_MAP_READ, 0, 0, 0);
  error = GetLastError();
  CloseHandle(mappingHandle);
  if (!view) {
    SetLastError(error);
    return nullptr;
  }
  size = std::size_t(length.QuadPart);
  return view;
}

void unmapFile(const void* view, std::size_t) {
  if (view) UnmapViewOfFile(view);
}

namespace {

constexpr std::size_t TableAlignment = std::size_t(2) << 20;

// Large pages need the right to lock pages in memory: a user or administrator grants it,
// and the process still has to switch it on.
bool mayLockPages() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  bool enabled = false;
  if (LookupPrivilegeValueA(nullptr, "SeLockMemoryPrivilege", &privileges.Privileges[0].Luid))
    // Succeeds without the right too; only the error code tells.
    enabled = AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) && GetLastError() == ERROR_SUCCESS;
  CloseHandle(token);
  return enabled;
}

}  // namespace

bool allocateTable(std::size_t size, TableMemory& memory) {
  memory = TableMemory{};
  MEMORYSTATUSEX status = {};
  status.dwLength = sizeof status;
  if (size == 0 || size > SIZE_MAX - TableAlignment ||
      (GlobalMemoryStatusEx(&status) && status.ullTotalPhys < size)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  // Large pages are taken and locked now, all of them: none or the whole table.
  const std::size_t large = GetLargePageMinimum();
  if (large != 0 && (large & (large - 1)) == 0 && mayLockPages()) {
    const std::size_t rounded = (size + large - 1) & ~(large - 1);
    if (void* view = VirtualAlloc(nullptr, rounded, MEM_RESERVE | MEM_COMMIT | MEM_LARGE_PAGES, PAGE_READWRITE)) {
      memory = {view, size, true, view, rounded};
      return true;
    }
  }
  // Ordinary pages, committed (so a table that does not fit fails here) but taken only as
  // they are touched; the reservation has room for the alignment.
  void* base = VirtualAlloc(nullptr, size + TableAlignment, MEM_RESERVE, PAGE_NOACCESS);
  if (!base) return false;
  const std::uintptr_t view = (std::uintptr_t(base) + TableAlignment - 1) & ~std::uintptr_t(TableAlignment - 1);
  if (!VirtualAlloc(reinterpret_cast<void*>(view), size, MEM_COMMIT, PAGE_READWRITE)) {
    const DWORD error = GetLastError();
    VirtualFree(base, 0, MEM_RELEASE);
    SetLastError(error);
    return false;
  }
  memory = {reinterpret_cast<void*>(view), size, false, base, size + TableAlignment};
  return true;
}

void freeTable(TableMemory& memory) {
  if (memory.base) VirtualFree(memory.base, 0, MEM_RELEASE);
  memory = TableMemory{};
}

void clearTable(TableMemory& memory, std::size_t used, std::size_t, std::size_t start) {
  // Ordinary pages go back to the system and read as zero when next touched (the next search
  // takes them again wherever it writes); large pages stay where they are and are cleared.
  used = std::min(used, memory.size);
  start = std::min(start, used);
  if (used == start) return;
  char* const from = static_cast<char*>(memory.view) + start;
  if (memory.largePages || !VirtualFree(from, used - start, MEM_DECOMMIT)) {
    std::memset(from, 0, used - start);
    return;
  }
  if (!VirtualAlloc(from, used - start, MEM_COMMIT, PAGE_READWRITE)) {
    // Another process took the room in between: the table cannot be had back.
    static const char message[] = "No memory left to take the transposition table back\n";
    writeOut(message, sizeof message - 1);
    exitProcess(1);
  }
}

void* allocatePages(std::size_t size) {
  return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void freePages(void* address, std::size_t) {
  if (address) VirtualFree(address, 0, MEM_RELEASE);
}

}  // namespace platform
#endif  // _WIN32
