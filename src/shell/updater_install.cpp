// The updater's install: the package streamed into a file beside the
// program with its progress messages and size cap, its signature checked,
// and only then renamed over the program file. One install at a time.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "shell/updater_parts.h"

namespace tavrel::updater {

namespace fs = std::filesystem;
using json = nlohmann::json;
using detail::fail;

namespace {

// Process-wide flag, true while an InstallSlot exists; it is atomic so that calls from different
// threads cannot both claim it.
std::atomic<bool> g_installing{false};

std::string sys_error(const std::string& what, const fs::path& p, int err) {
  return what + " " + p.string() + ": " + std::strerror(err);
}

// The package as it arrives: a temporary file beside the program it is to
// replace, renamed over it once verified (so the program file is always
// either the old or the new one, whole) and removed in every other case.
class PackageFile {
 public:
  // Resolves the target first, so with a symlink the file it points to is replaced and the link
  // itself stays. The program must already exist, since its path and mode are read here.
  explicit PackageFile(const fs::path& configured) {
    std::error_code ec;
    target_ = fs::canonical(configured, ec);
    if (ec) fail("cannot find the program file " + configured.string() + ": " + ec.message());
    struct stat st {};
    if (::stat(target_.c_str(), &st) != 0) fail(sys_error("cannot read", target_, errno));
    // Keeps the permission, setuid, setgid and sticky bits and drops the file type: 0100755
    // becomes 0755.
    mode_ = st.st_mode & 07777;
    // The temporary file shares the program's directory because rename cannot cross file systems.
    // For a program named "tool" the template is ".tool.update-XXXXXX".
    std::string tmpl = (target_.parent_path() / ("." + target_.filename().string() + ".update-XXXXXX")).string();
    fd_ = ::mkstemp(tmpl.data());
    if (fd_ < 0) fail(sys_error("failed to create a temporary file in", target_.parent_path(), errno));
    // Copied only after mkstemp, which writes the real name over the X characters in place.
    tmp_ = tmpl;
  }
  // Runs on failures as well. The file is unlinked unless install() got as far as the rename,
  // after which the temporary name no longer exists.
  ~PackageFile() {
    if (map_) ::munmap(map_, size_);
    if (fd_ >= 0) ::close(fd_);
    if (!installed_) ::unlink(tmp_.c_str());
  }
  PackageFile(const PackageFile&) = delete;
  PackageFile& operator=(const PackageFile&) = delete;

  void append(const char* data, size_t len) {
    // write may take only part of the piece: if 5000 of 8192 bytes are written, the next pass
    // continues with the remaining 3192. `size_` grows by what was actually written, so it matches
    // the file's length.
    while (len > 0) {
      ssize_t n = ::write(fd_, data, len);
      if (n < 0) {
        if (errno == EINTR) continue;
        fail(sys_error("cannot write", tmp_, errno));
      }
      data += n;
      len -= static_cast<size_t>(n);
      size_ += static_cast<size_t>(n);
    }
  }

  // The whole package, mapped from the file rather than read into memory.
  std::string_view bytes() {
    // mmap refuses a zero length, so an empty package gets an empty view instead of an error.
    if (size_ == 0) return {};
    // The mapping is made once, with the size at that moment, and the destructor unmaps `size_`
    // bytes. All append() calls must therefore come before the first bytes(), and the view is
    // valid only while this object lives.
    if (!map_) {
      void* m = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
      if (m == MAP_FAILED) fail(sys_error("cannot read", tmp_, errno));
      map_ = m;
    }
    return {static_cast<const char*>(map_), size_};
  }

  void install() {
    // mkstemp creates the file readable and writable by its owner only, so the old program's mode
    // has to be put on it before the rename.
    if (::fchmod(fd_, mode_) != 0) fail(sys_error("cannot set the mode of", tmp_, errno));
    // The data is flushed before the rename, so a crash cannot leave the program's name pointing
    // at contents that never reached the disk.
    if (::fsync(fd_) != 0) fail(sys_error("cannot write", tmp_, errno));
    int fd = fd_;
    // Cleared before close, so the destructor does not close the same descriptor number again if
    // close reports an error.
    fd_ = -1;
    if (::close(fd) != 0) fail(sys_error("cannot write", tmp_, errno));
    if (::rename(tmp_.c_str(), target_.c_str()) != 0) fail(sys_error("cannot replace", target_, errno));
    installed_ = true;
    // Make the rename itself durable.
    int dir = ::open(target_.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    // Failures from here on are ignored because the new program is already in place.
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }

 private:
  fs::path target_, tmp_;
  mode_t mode_ = 0;
  int fd_ = -1;
  size_t size_ = 0;
  void* map_ = nullptr;
  bool installed_ = false;
};

// Holds the single install slot for its scope. When the constructor throws, the destructor does
// not run, so a refused second call leaves the running install's flag set.
struct InstallSlot {
  InstallSlot() {
    bool expected = false;
    if (!g_installing.compare_exchange_strong(expected, true)) fail("An update is already being installed.");
  }
  ~InstallSlot() { g_installing = false; }
};

int64_t rid_of(const json& args) {
  const char* base = "invalid args `rid` for command `download_and_install`: ";
  // The key must be known to exist before the lookup below, since operator[] on a const json
  // object does not handle a missing key.
  if (!args.is_object() || !args.contains("rid"))
    fail(std::string(base) + "command download_and_install missing required key rid");
  const json& r = args["rid"];
  // A number such as 3.0 is refused too, because json stores it as floating point.
  if (!r.is_number_integer()) fail(std::string(base) + "expected an integer");
  return r.get<int64_t>();
}

}  // namespace

void download_and_install(const Config& config, const json& args,
                          const std::function<void(const json&)>& send_progress) {
  int64_t rid = rid_of(args);
  std::optional<detail::Pending> found = detail::find_pending(rid);
  if (!found) fail("The update " + std::to_string(rid) + " is not known; check for updates again.");
  const detail::Pending update = std::move(*found);
  // Declared before `package`, so it is released after it: the temporary file is gone before
  // another install can start.
  InstallSlot slot;

  if (!detail::is_https(update.url)) fail("The update package address must use a secure protocol like `https`.");

  PackageFile package(config.program_path);
  // The shift turns bytes into whole MB, rounded down: 268435456 >> 20 is 256.
  const std::string too_large =
      "The update package is larger than the " + std::to_string(config.max_package_bytes >> 20) + " MB allowed.";
  bool started = false;
  uint64_t received = 0;
  auto started_message = [&](const std::optional<int64_t>& length) {
    json data = json::object();
    data["contentLength"] = length ? json(*length) : json(nullptr);
    send_progress(json{{"event", "Started"}, {"data", data}});
    started = true;
  };
  http::Request req;
  req.url = update.url;
  req.accept = "application/octet-stream";
  req.user_agent = detail::user_agent(config);
  req.total_timeout_ms = 1'800'000;
  // Runs for each piece received. Throwing from here ends the download, and unwinding then removes
  // the temporary file.
  req.sink = [&](const http::Response& head, std::string_view piece) {
    if (!started) {
      // Refused as soon as the announced length is known.
      if (head.content_length && static_cast<uint64_t>(*head.content_length) > config.max_package_bytes)
        fail(too_large);
      started_message(head.content_length);
    }
    received += piece.size();
    // The running total is checked as well, because the length may be unannounced or wrong. A
    // package of exactly the cap is accepted.
    if (received > config.max_package_bytes) fail(too_large);
    send_progress(json{{"event", "Progress"}, {"data", {{"chunkLength", piece.size()}}}});
    package.append(piece.data(), piece.size());
  };
  http::Response resp = detail::fetch(std::move(req));
  if (resp.status < 200 || resp.status > 299)
    fail("Download request failed with status: " + detail::status_text(resp.status));
  // With an empty body no piece may have reached the sink, so Started is sent here to keep it
  // ahead of Finished.
  if (!started) started_message(resp.content_length);
  send_progress(json{{"event", "Finished"}});

  // Nothing is installed before the package is known to be ours.
  auto sig_text = detail::base64_decode(update.signature);
  if (!sig_text) fail("The update signature could not be decoded: it is not valid base64 text.");
  // The configured key is base64 of a whole key file, so it is decoded once here to get the text
  // verify_minisign takes.
  auto key_text = detail::base64_decode(config.pubkey);
  if (!key_text) fail("Invalid encoding in minisign data");
  std::string_view bytes = package.bytes();
  verify_minisign(bytes, *sig_text, *key_text);

  // The literal is split because "\x7fE" would be read as one longer hex escape, E being a hex
  // digit.
  if (bytes.size() < 4 || bytes.substr(0, 4) != std::string_view("\x7f"
                                                                 "ELF",
                                                                 4))
    fail("invalid updater binary format");
  package.install();

  // An empty std::function would throw when called. The slot is still held during the hook.
  if (config.restart) config.restart();
}

}  // namespace tavrel::updater
