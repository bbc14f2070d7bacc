// The operating-system calls of host/platform/os.h on POSIX (Linux).
#include "host/platform/os.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>

namespace kzv::os {

namespace {

// Link is only seen when the status came from lstat, which does not follow the link.
FileKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::Regular;
  if (S_ISDIR(mode)) return FileKind::Directory;
  if (S_ISLNK(mode)) return FileKind::Link;
  return FileKind::Other;
}

// A File's handle is its descriptor, and -1 means closed.
int fd_of(intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

FileStatus file_status(const std::string& path, bool follow_links) {
  struct stat st {};
  const int rc = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  // The errno is returned with kind Other, so callers must check the error before the kind.
  if (rc != 0) return {errno, FileKind::Other};
  return {0, kind_of(st.st_mode)};
}

// ENOTDIR covers a path whose middle component is a file.
bool names_nothing(int error) { return error == ENOENT || error == ENOTDIR; }

std::optional<std::string> read_link(const std::string& path) {
  std::string target(256, '\0');
  while (true) {
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return std::nullopt;
    // readlink neither adds a terminating NUL nor reports truncation. A result that fills the
    // buffer may be cut short, so the buffer doubles and the call repeats.
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

std::optional<std::string> working_folder() {
  std::string buffer(PATH_MAX, '\0');
  if (!::getcwd(buffer.data(), buffer.size())) return std::nullopt;
  // getcwd writes a NUL-terminated path, and the string is cut at that NUL.
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

// 0777 is reduced by the process umask.
int make_folder(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno; }
int remove_file(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }
int remove_folder(const std::string& path) { return ::rmdir(path.c_str()) == 0 ? 0 : errno; }

File::~File() {
  if (is_open()) ::close(fd_of(handle_));
}

// The source is left at -1 so only one File closes the descriptor.
File::File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (is_open()) ::close(fd_of(handle_));
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

int File::read(uint8_t* data, size_t size, size_t& got) {
  while (true) {
    // A read interrupted by a signal is retried. A result of 0 with `got` set to 0 means end of
    // file.
    const ssize_t n = ::read(fd_of(handle_), data, size);
    if (n >= 0) {
      got = static_cast<size_t>(n);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

int File::write_all(const uint8_t* data, size_t size) {
  while (size > 0) {
    // A short write advances the pointer and writes the rest, so the call returns only when all
    // bytes are written or on an error.
    const ssize_t n = ::write(fd_of(handle_), data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

std::optional<uint64_t> File::regular_size() const {
  struct stat st {};
  // Nothing for pipes, folders or any other descriptor that is not a regular file.
  if (::fstat(fd_of(handle_), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

int open_file(const std::string& path, const OpenMode& mode, File& out) {
  const bool writing = mode.write || mode.append;
  // Append alone also opens for writing. Read together with write or append gives O_RDWR.
  int flags = mode.read && writing ? O_RDWR : writing ? O_WRONLY : O_RDONLY;
  if (mode.append) flags |= O_APPEND;
  if (mode.truncate) flags |= O_TRUNC;
  // create_new takes precedence over create, so opening fails when the file already exists.
  if (mode.create_new) flags |= O_CREAT | O_EXCL;
  else if (mode.create) flags |= O_CREAT;
  if (mode.folder) flags |= O_DIRECTORY;
  // O_CLOEXEC keeps the descriptor out of programs started with exec. 0666 is reduced by the
  // umask.
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  // Resetting `out` first closes any descriptor it held.
  out = File();
  out.handle_ = fd;
  return 0;
}

// `folder` is taken by value. Whether the listing succeeds or fails, the descriptor is closed
// before the call returns, either by closedir or by the File's destructor.
int list_folder(File folder, std::vector<FolderEntry>& out) {
  DIR* dir = ::fdopendir(fd_of(folder.handle_));
  if (!dir) return errno;  // the descriptor is still the File's to close
  folder.handle_ = -1;     // now the listing's
  while (true) {
    // readdir returns null both at the end and on an error. Only an errno set during the call
    // tells them apart, so errno is cleared first and the end yields 0.
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (!entry) {
      const int e = errno;
      ::closedir(dir);
      return e;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    FolderEntry item;
    item.name = name;
    // Stat happens relative to the open folder and does not follow links. When it fails, the entry
    // is still listed with `known` false.
    item.known = ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (item.known) item.kind = kind_of(st.st_mode);
    out.push_back(std::move(item));
  }
}

bool random_bytes(uint8_t* data, size_t size) {
  size_t got = 0;
  while (got < size) {
    // getrandom may return fewer bytes than asked, so the loop continues from `got`.
    const ssize_t r = ::getrandom(data + got, size - got, 0);
    if (r > 0) {
      got += static_cast<size_t>(r);
    } else if (r < 0 && errno == EINTR) {
      continue;
    } else {
      // A result of 0, or an error other than EINTR, leaves the loop with `got` short of `size`.
      break;
    }
  }
  if (got == size) return true;
  // Kernels without getrandom still have the device.
  std::ifstream urandom("/dev/urandom", std::ios::binary);
  // The fallback fills the whole buffer again from the start, not only the missing bytes.
  urandom.read(reinterpret_cast<char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(urandom);
}

// Heap-held so the pointer handed to the new thread stays valid while `body` and `name` are in
// use.
struct Thread::Handle {
  pthread_t thread{};
  std::string name;
  std::function<void()> body;
};

Thread::Thread() = default;
Thread::~Thread() = default;
Thread::Thread(Thread&&) noexcept = default;
Thread& Thread::operator=(Thread&&) noexcept = default;

bool Thread::joinable() const { return handle != nullptr; }

void Thread::join() {
  if (!handle) return;
  pthread_join(handle->thread, nullptr);
  // Resetting the handle makes joinable() false, so a second join does nothing.
  handle.reset();
}

int start_thread(Thread* out, size_t stack_size, const char* name, std::function<void()> body) {
  auto handle = std::make_unique<Thread::Handle>();
  handle->name = name;
  handle->body = std::move(body);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // The result of setting the stack size is not checked. A size pthread rejects leaves the default
  // in place.
  pthread_attr_setstacksize(&attr, stack_size);
  const int rc = pthread_create(
      &handle->thread, &attr,
      [](void* raw) -> void* {
        auto* h = static_cast<Thread::Handle*>(raw);
        pthread_setname_np(pthread_self(), h->name.c_str());
        h->body();
        return nullptr;
      },
      handle.get());
  pthread_attr_destroy(&attr);
  // On failure `out` is untouched and the handle is freed when it goes out of scope.
  if (rc != 0) return rc;
  out->handle = std::move(handle);
  return 0;
}

}  // namespace kzv::os
