// The operating-system calls the core needs where portable C++ offers none, in the manner of
// SQLite's VFS: declared here, implemented once per system (host/platform/linux/ for POSIX).
// Files: the file-access service's texts quote the system's error numbers, and its rules need
// links seen as links, exclusive creation and folder entries without following links, which
// std::filesystem and the streams cannot give. Randomness: the invoke key comes from the
// kernel's source. Threads: std::thread cannot choose its stack size.
//
// Error numbers are std::errc values (errno on POSIX); 0 is success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kzv::os {

// ---- Files

enum class FileKind { Regular, Directory, Link, Other };

struct FileStatus {
  int error = 0;  // 0 when the path could be read; then `kind` tells what it is
  FileKind kind = FileKind::Other;
};

// What `path` names; `follow_links` reads through a link to what it points to.
FileStatus file_status(const std::string& path, bool follow_links);
// Whether an error number of file_status says the path names nothing: no entry by that name,
// or something that is no folder on the way.
bool names_nothing(int error);
// A link's target as written; nothing when it cannot be read.
std::optional<std::string> read_link(const std::string& path);
// The process's working folder; nothing when it cannot be read.
std::optional<std::string> working_folder();

// Creates one folder (its parent must exist); removes a file or link, or an empty folder.
int make_folder(const std::string& path);
int remove_file(const std::string& path);
int remove_folder(const std::string& path);

struct OpenMode {
  bool read = false, write = false;
  bool append = false;      // every write goes to the end
  bool truncate = false;    // an existing file is emptied
  bool create = false;      // a missing file is created
  bool create_new = false;  // the file must not exist yet; it is created
  bool folder = false;      // the path must be a folder (opened for listing)
};

struct FolderEntry;

// An open file or folder; closed when the object goes. Used by one thread at a time.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool is_open() const { return handle_ != -1; }
  // Reads up to `size` bytes into `data`: 0 and their count in `got` (0 at the end), or the
  // error number.
  int read(uint8_t* data, size_t size, size_t& got);
  // Writes all of `data`: 0 or the error number.
  int write_all(const uint8_t* data, size_t size);
  // The size of a regular file, for reserving; nothing for anything else.
  std::optional<uint64_t> regular_size() const;

 private:
  friend int open_file(const std::string&, const OpenMode&, File&);
  friend int list_folder(File, std::vector<FolderEntry>&);
  intptr_t handle_ = -1;  // the system's handle (a file descriptor on POSIX)
};

// Opens `path` (created with the usual permissions): 0 and the file, or the error number.
int open_file(const std::string& path, const OpenMode& mode, File& out);

struct FolderEntry {
  std::string name;  // never "." or ".."
  bool known = false;  // whether its kind could be read
  FileKind kind = FileKind::Other;  // the entry itself, a link not followed
};

// The entries of a folder opened with OpenMode::folder, which the listing consumes: 0 and the
// entries, or the error number.
int list_folder(File folder, std::vector<FolderEntry>& out);

// ---- Randomness

// Fills `data` from the system's source of cryptographic randomness; false when there is none.
bool random_bytes(uint8_t* data, size_t size);

// ---- Threads

// A thread started by start_thread; join() waits for its end.
class Thread {
 public:
  Thread();
  ~Thread();
  Thread(Thread&&) noexcept;
  Thread& operator=(Thread&&) noexcept;
  bool joinable() const;
  void join();

  struct Handle;
  std::unique_ptr<Handle> handle;
};

// Runs `body` on a new thread with a stack of `stack_size` bytes and the name `name`: 0 and the
// thread in `out`, or the error number.
int start_thread(Thread* out, size_t stack_size, const char* name, std::function<void()> body);

}  // namespace kzv::os
