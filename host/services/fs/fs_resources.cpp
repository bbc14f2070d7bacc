// The granted commands that the front end does not use: files opened with explicit flags and
// written through a resource id, folder listings, and reading a text file line by line.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/services/fs/fs_internal.h"
#include "host/util/percent.h"

namespace kzv::fs {

Resource::~Resource() {
  if (fd >= 0) ::close(fd);
}

uint32_t ResourceTable::add(std::shared_ptr<Resource> resource) {
  std::lock_guard guard(lock_);
  while (next_ == 0 || items_.count(next_)) ++next_;
  const uint32_t id = next_++;
  items_[id] = std::move(resource);
  return id;
}

std::shared_ptr<Resource> ResourceTable::get(uint32_t id) const {
  std::lock_guard guard(lock_);
  auto it = items_.find(id);
  return it == items_.end() ? nullptr : it->second;
}

void ResourceTable::remove(uint32_t id) {
  std::shared_ptr<Resource> gone;  // closed outside the lock
  std::lock_guard guard(lock_);
  if (auto it = items_.find(id); it != items_.end()) {
    gone = std::move(it->second);
    items_.erase(it);
  }
}

void ResourceTable::clear() {
  std::map<uint32_t, std::shared_ptr<Resource>> gone;
  std::lock_guard guard(lock_);
  gone.swap(items_);
}

namespace {

struct Opened {
  std::string path;
  int fd;
};

// `path` and `options` (with `baseDir`) read and checked, then the target opened with `flags`.
Result<Opened> open_fs_file(const Call& call, const FsState& state, const json& options,
                            int flags, const char* failure = "failed to open file at path: ") {
  auto path = read_path_arg(call);
  if (!path) return std::move(path).take_error();
  auto base = read_base_dir(call, options);
  if (!base) return std::move(base).take_error();
  auto target = resolve_for_call(call, *path, *base, state.platform, state.runtime);
  if (!target) return std::move(target).take_error();
  const int fd = ::open(target->c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0)
    return err(failure + *target + " with error: " + os_error(errno));
  return Opened{std::move(*target), fd};
}

struct Held {
  uint32_t id;
  std::shared_ptr<Resource> resource;
};

Result<Held> resource_of(const Call& call, const FsState& state, Resource::Kind kind) {
  auto rid = arg<uint32_t>(call, "rid");
  if (!rid) return std::move(rid).take_error();
  auto resource = state.resources.get(*rid);
  if (!resource || resource->kind != kind)
    return err("resource id " + std::to_string(*rid) + " is invalid");
  return Held{*rid, std::move(resource)};
}

// `open`: explicit flags; read access when neither write nor append is asked for. Creating and
// truncating need write access and are ignored without it.
Result<Reply> open_file(const Call& call, FsState& state) {
  auto options = read_options(call);
  if (!options) return std::move(options).take_error();
  bool read = false, write = false, append = false, truncate = false, create = false,
       create_new = false;
  const std::pair<const char*, bool*> keys[] = {{"read", &read},         {"write", &write},
                                                {"append", &append},     {"truncate", &truncate},
                                                {"create", &create},     {"createNew", &create_new}};
  for (const auto& [key, into] : keys) {
    auto v = read_flag(call, *options, key, false);
    if (!v) return std::move(v).take_error();
    *into = *v;
  }
  const bool writing = write || append;
  if (!writing) read = true;
  int flags = read && writing ? O_RDWR : writing ? O_WRONLY : O_RDONLY;
  if (append) flags |= O_APPEND;
  if (writing && truncate && !append) flags |= O_TRUNC;
  if (writing && create_new) flags |= O_CREAT | O_EXCL;
  else if (writing && create) flags |= O_CREAT;
  auto opened = open_fs_file(call, state, *options, flags);
  if (!opened) return std::move(opened).take_error();
  auto resource = std::make_shared<Resource>();
  resource->fd = opened->fd;
  return Reply(ordered_json(state.resources.add(std::move(resource))));
}

// `write` { rid, data }: the bytes go to the file opened under that id; answers their count.
Result<Reply> write_resource(const Call& call, FsState& state) {
  auto held = resource_of(call, state, Resource::Kind::File);
  if (!held) return std::move(held).take_error();
  auto data = arg<json>(call, "data");
  if (!data) return std::move(data).take_error();
  auto bytes = bytes_of_array(*data);
  if (!bytes) return err(invalid_args(call, "data", invalid_type_reason(*data, "a sequence")));
  auto& r = *held->resource;
  std::lock_guard guard(r.lock);
  if (int e = write_all(r.fd, bytes->data(), bytes->size()); e != 0)
    return err("failed to write bytes to file with error: " + os_error(e));
  return Reply(ordered_json(bytes->size()));
}

// `read_dir`: each entry's name and kind, as the entry itself is (links not followed).
Result<Reply> read_dir(const Call& call, FsState& state) {
  auto options = read_options(call);
  if (!options) return std::move(options).take_error();
  auto opened = open_fs_file(call, state, *options, O_RDONLY | O_DIRECTORY,
                             "failed to read directory at path: ");
  if (!opened) return std::move(opened).take_error();
  DIR* dir = ::fdopendir(opened->fd);
  if (!dir) {
    const int e = errno;
    ::close(opened->fd);
    return err("failed to read directory at path: " + opened->path + " with error: " + os_error(e));
  }
  ordered_json entries = ordered_json::array();
  while (true) {
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (!entry) {
      const int e = errno;
      if (e != 0) {
        ::closedir(dir);
        return err("failed to read directory at path: " + opened->path + " with error: " +
                   os_error(e));
      }
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    const bool known = ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    ordered_json item;
    item["name"] = utf8_lossy(name);
    item["isDirectory"] = known && S_ISDIR(st.st_mode);
    item["isFile"] = known && S_ISREG(st.st_mode);
    item["isSymlink"] = known && S_ISLNK(st.st_mode);
    entries.push_back(std::move(item));
  }
  ::closedir(dir);
  return Reply(std::move(entries));
}

// `read_text_file_lines`: a line reader over the file, by resource id.
Result<Reply> open_lines(const Call& call, FsState& state) {
  auto options = read_options(call);
  if (!options) return std::move(options).take_error();
  auto opened = open_fs_file(call, state, *options, O_RDONLY);
  if (!opened) return std::move(opened).take_error();
  auto resource = std::make_shared<Resource>();
  resource->kind = Resource::Kind::Lines;
  resource->fd = opened->fd;
  return Reply(ordered_json(state.resources.add(std::move(resource))));
}

// `read_text_file_lines_next`: the next line as text (without its line break, invalid UTF-8
// replaced), or null once the file is read; the reader is then let go.
Result<Reply> next_line(const Call& call, FsState& state) {
  auto held = resource_of(call, state, Resource::Kind::Lines);
  if (!held) return std::move(held).take_error();
  auto& r = *held->resource;
  const uint32_t rid = held->id;
  std::unique_lock guard(r.lock);
  while (true) {
    if (auto nl = r.pending.find('\n'); nl != std::string::npos) {
      std::string line = r.pending.substr(0, nl);
      r.pending.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return Reply(ordered_json(utf8_lossy(line)));
    }
    if (r.at_end) {
      if (!r.pending.empty()) {
        std::string line = std::move(r.pending);
        r.pending.clear();
        if (line.back() == '\r') line.pop_back();
        return Reply(ordered_json(utf8_lossy(line)));
      }
      guard.unlock();
      state.resources.remove(rid);
      return reply_null();
    }
    char chunk[65536];
    const ssize_t n = ::read(r.fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err("failed to read line with error: " + os_error(errno));
    }
    if (n == 0) r.at_end = true;
    else r.pending.append(chunk, static_cast<size_t>(n));
  }
}

}  // namespace

void add_resource_commands(Service& service, std::shared_ptr<FsState> state) {
  auto add = [&](const char* name, Result<Reply> (*run)(const Call&, FsState&)) {
    service.commands[name] =
        Command{Dispatch::Task, [state, run](const Call& c) { return run(c, *state); }};
  };
  add("open", open_file);
  add("write", write_resource);
  add("read_dir", read_dir);
  add("read_text_file_lines", open_lines);
  add("read_text_file_lines_next", next_line);
}

}  // namespace kzv::fs
