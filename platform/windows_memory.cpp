// Windows named shared memory backed by the paging file, and read-only file mappings.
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

void zeroShared(void* address, std::size_t size) { std::memset(address, 0, size); }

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

void* allocatePages(std::size_t size) {
  return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void freePages(void* address, std::size_t) {
  if (address) VirtualFree(address, 0, MEM_RELEASE);
}

}  // namespace platform
#endif  // _WIN32
