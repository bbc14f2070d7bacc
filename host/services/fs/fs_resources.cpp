// The granted commands that the front end does not use: files opened with explicit flags and
// written through a resource id, folder listings, and reading a text file line by line.
#include "host/services/fs/fs_internal.h"
#include "host/util/percent.h"

namespace kzv::fs {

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
  os::File file;
};

// `path` and `options` (with `baseDir`) read and checked, then the target opened with `mode`.
Result<Opened> open_fs_file(const Call& call, const FsState& state, const json& options,
                            const os::OpenMode& mode,
                            const char* failure = "failed to open file at path: ") {
  KZV_TRY(const auto path, read_path_arg(call));
  KZV_TRY(const auto base, read_base_dir(call, options));
  KZV_TRY(std::string target, resolve_for_call(call, path, base, state.platform, state.runtime));
  Opened opened{std::move(target), {}};
  if (int e = os::open_file(opened.path, mode, opened.file); e != 0)
    return err(failure + opened.path + " with error: " + os_error(e));
  return opened;
}

struct Held {
  uint32_t id;
  std::shared_ptr<Resource> resource;
};

Result<Held> resource_of(const Call& call, const FsState& state, Resource::Kind kind) {
  KZV_TRY(const uint32_t rid, arg<uint32_t>(call, "rid"));
  auto resource = state.resources.get(rid);
  if (!resource || resource->kind != kind)
    return err("resource id " + std::to_string(rid) + " is invalid");
  return Held{rid, std::move(resource)};
}

// `open`: explicit flags; read access when neither write nor append is asked for. Creating and
// truncating need write access and are ignored without it.
Result<Reply> open_file(const Call& call, FsState& state) {
  KZV_TRY(const json options, read_options(call));
  bool read = false, write = false, append = false, truncate = false, create = false,
       create_new = false;
  const std::pair<const char*, bool*> keys[] = {{"read", &read},         {"write", &write},
                                                {"append", &append},     {"truncate", &truncate},
                                                {"create", &create},     {"createNew", &create_new}};
  for (const auto& [key, into] : keys) {
    KZV_TRY(*into, read_flag(call, options, key, false));
  }
  const bool writing = write || append;
  os::OpenMode mode;
  mode.read = read || !writing;
  mode.write = write;
  mode.append = append;
  mode.truncate = writing && truncate && !append;
  mode.create_new = writing && create_new;
  mode.create = writing && create;
  KZV_TRY(Opened opened, open_fs_file(call, state, options, mode));
  auto resource = std::make_shared<Resource>();
  resource->file = std::move(opened.file);
  return Reply(ordered_json(state.resources.add(std::move(resource))));
}

// `write` { rid, data }: the bytes go to the file opened under that id; answers their count.
Result<Reply> write_resource(const Call& call, FsState& state) {
  KZV_TRY(const Held held, resource_of(call, state, Resource::Kind::File));
  KZV_TRY(const json data, arg<json>(call, "data"));
  auto bytes = bytes_of_array(data);
  if (!bytes) return err(invalid_args(call, "data", invalid_type_reason(data, "a sequence")));
  auto& r = *held.resource;
  std::lock_guard guard(r.lock);
  if (int e = r.file.write_all(bytes->data(), bytes->size()); e != 0)
    return err("failed to write bytes to file with error: " + os_error(e));
  return Reply(ordered_json(bytes->size()));
}

// `read_dir`: each entry's name and kind, as the entry itself is (links not followed).
Result<Reply> read_dir(const Call& call, FsState& state) {
  KZV_TRY(const json options, read_options(call));
  os::OpenMode mode;
  mode.read = true;
  mode.folder = true;
  KZV_TRY(Opened opened,
          open_fs_file(call, state, options, mode, "failed to read directory at path: "));
  std::vector<os::FolderEntry> listed;
  if (int e = os::list_folder(std::move(opened.file), listed); e != 0)
    return err("failed to read directory at path: " + opened.path + " with error: " + os_error(e));
  ordered_json entries = ordered_json::array();
  for (const auto& entry : listed) {
    ordered_json item;
    item["name"] = utf8_lossy(entry.name);
    item["isDirectory"] = entry.known && entry.kind == os::FileKind::Directory;
    item["isFile"] = entry.known && entry.kind == os::FileKind::Regular;
    item["isSymlink"] = entry.known && entry.kind == os::FileKind::Link;
    entries.push_back(std::move(item));
  }
  return Reply(std::move(entries));
}

// `read_text_file_lines`: a line reader over the file, by resource id.
Result<Reply> open_lines(const Call& call, FsState& state) {
  KZV_TRY(const json options, read_options(call));
  os::OpenMode mode;
  mode.read = true;
  KZV_TRY(Opened opened, open_fs_file(call, state, options, mode));
  auto resource = std::make_shared<Resource>();
  resource->kind = Resource::Kind::Lines;
  resource->file = std::move(opened.file);
  return Reply(ordered_json(state.resources.add(std::move(resource))));
}

// `read_text_file_lines_next`: the next line as text (without its line break, invalid UTF-8
// replaced), or null once the file is read; the reader is then let go.
Result<Reply> next_line(const Call& call, FsState& state) {
  KZV_TRY(const Held held, resource_of(call, state, Resource::Kind::Lines));
  auto& r = *held.resource;
  const uint32_t rid = held.id;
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
    uint8_t chunk[65536];
    size_t n = 0;
    if (int e = r.file.read(chunk, sizeof chunk, n); e != 0)
      return err("failed to read line with error: " + os_error(e));
    if (n == 0) r.at_end = true;
    else r.pending.append(reinterpret_cast<const char*>(chunk), n);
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
