// gvfs metadata, extended attributes and icon files behind the folder icon back end.

#include "FolderIcons/GioFolderBackend.h"

#include "Files/UserDirs.h"
#include "FolderIcons/FolderIcons.h"

#include <gio/gio.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

namespace FolderIcons {

namespace {

namespace fs = std::filesystem;

constexpr const char* customIconKey = "metadata::custom-icon";
constexpr const char* iconNameKey = "metadata::custom-icon-name";
constexpr const char* emblemsKey = "metadata::emblems";

struct GObjectUnref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
    void operator()(gpointer p) const { g_free(p); }
};
// A string GLib allocated. (Not named GString: that is GLib's own growing string type.)
using GText = std::unique_ptr<gchar, GFree>;

struct KeyFileFree {
    void operator()(GKeyFile* k) const { g_key_file_free(k); }
};

GPtr<GFile> file(const fs::path& path) { return GPtr<GFile>(g_file_new_for_path(path.c_str())); }

Error gioError(const GError* e, const std::string& what) { return {Error::Domain::gio, e->code, what + ": " + e->message}; }

Error posixError(int err, const std::string& what) { return Error::posix(err, what + ": " + std::strerror(err)); }

bool gone(int err) { return err == ENOENT || err == ENOTDIR; }

// Reads a whole regular file; absent when there is none at the path, it is not a regular file or it is too
// large to be an icon. O_NONBLOCK: a FIFO in its place must not hold the folder worker waiting for a writer.
Found<Bytes> readFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int err = errno;
        return gone(err) ? Found<Bytes>::absent() : Found<Bytes>::failed(posixError(err, "opening " + path));
    }
    Bytes bytes;
    struct stat st {};
    int err = 0;
    if (::fstat(fd, &st) != 0) {
        err = errno;
    } else if (S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) <= GioFolderBackend::largestIcon) {
        bytes.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (err == 0 && done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n > 0) done += static_cast<size_t>(n);
            else if (n == 0) bytes.resize(done);  // shrank while being read: what is there is the file
            else if (errno != EINTR) err = errno;
        }
    } else {
        ::close(fd);
        return Found<Bytes>::absent();
    }
    ::close(fd);
    if (err != 0) return Found<Bytes>::failed(posixError(err, "reading " + path));
    return Found<Bytes>::present(std::move(bytes));
}

// gvfs reads the metadata store in our own process and takes a store file it cannot open for an empty one:
// every folder would look undecorated, the user's icons included. A store file we cannot open is a failed
// read. No store directory at all is no metadata yet.
Result<void, Error> readableStore() {
    const fs::path dir = fs::path(g_get_user_data_dir()) / "gvfs-metadata";
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
        if (ec == std::errc::no_such_file_or_directory) return {};
        return Error::posix(ec.value(), "reading the gvfs metadata store " + dir.string() + ": " + ec.message());
    }
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd >= 0) {
            ::close(fd);
            continue;
        }
        const int err = errno;
        if (err == ENOENT) continue;  // rotated away while we looked
        return posixError(err, "reading the gvfs metadata store " + it->path().string());
    }
    if (ec) return Error::posix(ec.value(), "reading the gvfs metadata store " + dir.string() + ": " + ec.message());
    return {};
}

// Writes the file whole under a temporary name, then renames it into place.
Result<void, Error> writeFile(const fs::path& path, const Bytes& bytes) {
    std::string temp = path.string() + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return posixError(errno, "creating a file in " + path.parent_path().string());
    int err = 0;
    size_t done = 0;
    while (err == 0 && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n >= 0) done += static_cast<size_t>(n);
        else if (errno != EINTR) err = errno;
    }
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::chmod(temp.c_str(), 0644) != 0) err = errno;
    if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        return posixError(err, "writing " + path.string());
    }
    return {};
}

// Only plain names end up in a file name.
std::string safeName(const std::string& name) {
    std::string out;
    for (const char c : name)
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') out.push_back(c);
    return out.empty() ? "icon" : out;
}

// A Desktop folder held open for a write. The folder may have been swapped for a link since it was listed:
// the path is opened without following a link in its place, and the write goes to what was opened, so it
// can never land on a directory elsewhere that the link points to.
class OpenFolder {
public:
    static Result<OpenFolder, Error> at(const fs::path& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            const int err = errno;
            // ELOOP: a link now stands where the folder was.
            return posixError(err, path.string() + " is not a folder of its own");
        }
        return OpenFolder(fd, path);
    }
    OpenFolder(OpenFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    OpenFolder& operator=(OpenFolder&&) = delete;
    ~OpenFolder() {
        if (fd_ >= 0) ::close(fd_);
    }

    int fd() const { return fd_; }

    // Whether the path still names the folder that was opened. gvfs metadata is kept by path: a write made
    // through GIO is checked before and after, and one that raced a swap is undone.
    Result<void, Error> stillInPlace() const {
        struct stat held {}, now {};
        if (::fstat(fd_, &held) != 0) return posixError(errno, "looking at " + path_.string());
        if (::lstat(path_.c_str(), &now) != 0) return posixError(errno, "looking at " + path_.string());
        if (!S_ISDIR(now.st_mode) || now.st_dev != held.st_dev || now.st_ino != held.st_ino)
            return posixError(ELOOP, path_.string() + " was replaced while it was being changed");
        return {};
    }

private:
    OpenFolder(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {}
    int fd_;
    fs::path path_;
};

// Sets or clears (null) the folder's custom icon in the gvfs metadata, only while the path names the
// opened folder.
Result<void, Error> setCustomIcon(const OpenFolder& folder, const fs::path& path, const char* uri) {
    VM_TRY(folder.stillInPlace());
    GError* raw = nullptr;
    const auto f = file(path);
    const bool done = uri ? g_file_set_attribute_string(f.get(), customIconKey, uri, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS,
                                                        nullptr, &raw)
                          : g_file_set_attribute(f.get(), customIconKey, G_FILE_ATTRIBUTE_TYPE_INVALID, nullptr,
                                                 G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, &raw);
    ErrorPtr error(raw);
    if (!done) return gioError(raw, (uri ? "setting the icon of " : "removing the icon of ") + path.string());
    if (auto moved = folder.stillInPlace(); !moved) {
        // Whatever took the folder's place got the icon: ours, so it comes off again.
        if (uri)
            (void)g_file_set_attribute(f.get(), customIconKey, G_FILE_ATTRIBUTE_TYPE_INVALID, nullptr,
                                       G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, nullptr);
        return moved;
    }
    return {};
}

}  // namespace

GioFolderBackend::GioFolderBackend(fs::path iconDirectory) : iconDirectory_(std::move(iconDirectory)) {}

fs::path GioFolderBackend::defaultIconDirectory() {
    const std::string data = user_dirs::orNone(user_dirs::data());
    return data.empty() ? fs::path() : fs::path(data) / "vistamere" / "folder-icons";
}

Result<void, Error> GioFolderBackend::probe(const fs::path& dir) {
    errno = 0;
    if (::getxattr(dir.c_str(), markerName, nullptr, 0) < 0 && (errno == ENOTSUP || errno == EOPNOTSUPP))
        return Error::own(Error::unsupported,
                          "the file system of " + dir.string() + " keeps no user extended attributes");
    GError* raw = nullptr;
    const auto f = file(dir);
    g_autoptr(GFileAttributeInfoList) spaces = g_file_query_writable_namespaces(f.get(), nullptr, &raw);
    ErrorPtr error(raw);
    const bool metadata = spaces && g_file_attribute_info_list_lookup(spaces, "metadata") != nullptr;
    if (!metadata)
        return Error::own(Error::unsupported,
                          "no gvfs metadata for " + dir.string() + " (gvfs and a session bus are needed)");
    return {};
}

Found<std::vector<Entry>> GioFolderBackend::list(const fs::path& dir) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    std::vector<Entry> entries;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        std::error_code kindError;
        const fs::file_status st = it->symlink_status(kindError);
        Entry::Kind kind = Entry::Kind::other;
        if (kindError) kind = Entry::Kind::unknown;
        else if (fs::is_directory(st)) kind = Entry::Kind::directory;
        entries.push_back({std::move(name), kind});
    }
    if (ec)
        return Found<std::vector<Entry>>::failed(Error::posix(ec.value(), "listing " + dir.string() + ": " + ec.message()));
    return Found<std::vector<Entry>>::present(std::move(entries));
}

Found<Bytes> GioFolderBackend::attribute(const fs::path& path, const std::string& name) {
    // Not through a link that took the folder's place: the marker read would be the link target's.
    return FolderIcons::attribute(path.string(), name,
                                  [](const char* p, const char* n, void* v, size_t size) { return ::lgetxattr(p, n, v, size); });
}

Result<void, Error> GioFolderBackend::setAttribute(const fs::path& path, const std::string& name, const Bytes& value) {
    const OpenFolder folder = VM_TRY(OpenFolder::at(path));
    if (::fsetxattr(folder.fd(), name.c_str(), value.data(), value.size(), 0) != 0)
        return posixError(errno, "writing " + name + " of " + path.string());
    return {};
}

Result<void, Error> GioFolderBackend::removeAttribute(const fs::path& path, const std::string& name) {
    const OpenFolder folder = VM_TRY(OpenFolder::at(path));
    if (::fremovexattr(folder.fd(), name.c_str()) != 0 && errno != ENODATA)
        return posixError(errno, "removing " + name + " of " + path.string());
    return {};
}

Found<Metadata> GioFolderBackend::metadata(const fs::path& folder) {
    if (const auto store = readableStore(); !store) return Found<Metadata>::failed(store.error());
    GError* raw = nullptr;
    const auto f = file(folder);
    GPtr<GFileInfo> info(g_file_query_info(f.get(), "metadata::custom-icon,metadata::custom-icon-name,metadata::emblems",
                                           G_FILE_QUERY_INFO_NONE, nullptr, &raw));
    ErrorPtr error(raw);
    if (!info) {
        if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_NOT_FOUND)) return Found<Metadata>::present({});
        return Found<Metadata>::failed(error ? gioError(error.get(), "reading the metadata of " + folder.string())
                                             : Error{Error::Domain::gio, G_IO_ERROR_FAILED, "reading the metadata of " + folder.string()});
    }
    Metadata meta;
    if (g_file_info_has_attribute(info.get(), customIconKey)) {
        // Any other type than a string cannot be an icon of ours; it still counts as the user's icon.
        const bool text = g_file_info_get_attribute_type(info.get(), customIconKey) == G_FILE_ATTRIBUTE_TYPE_STRING;
        const char* uri = text ? g_file_info_get_attribute_string(info.get(), customIconKey) : nullptr;
        meta.customIcon = uri ? uri : "";
    }
    meta.iconName = g_file_info_has_attribute(info.get(), iconNameKey);
    if (g_file_info_has_attribute(info.get(), emblemsKey)) {
        if (g_file_info_get_attribute_type(info.get(), emblemsKey) == G_FILE_ATTRIBUTE_TYPE_STRINGV) {
            char** list = g_file_info_get_attribute_stringv(info.get(), emblemsKey);
            for (; list && *list; ++list) meta.emblems = meta.emblems || **list != '\0';
        } else {
            meta.emblems = true;
        }
    }

    // A .directory file naming an icon is the user's icon for file managers that read those. Read without
    // blocking: only a regular file can name one.
    const std::string entry = (folder / ".directory").string();
    const Found<Bytes> text = readFile(entry);
    if (text.failedToRead()) return Found<Metadata>::failed(*text.error);
    if (text.value) {
        std::unique_ptr<GKeyFile, KeyFileFree> keys(g_key_file_new());
        // Unreadable as a key file: names no icon.
        if (g_key_file_load_from_data(keys.get(), reinterpret_cast<const char*>(text.value->data()), text.value->size(),
                                      G_KEY_FILE_NONE, nullptr))
            meta.directoryIcon = g_key_file_has_key(keys.get(), "Desktop Entry", "Icon", nullptr);
    }
    return Found<Metadata>::present(std::move(meta));
}

Found<Bytes> GioFolderBackend::iconBytes(const std::string& uri) {
    GText name(g_filename_from_uri(uri.c_str(), nullptr, nullptr));
    if (!name) return Found<Bytes>::absent();  // not a local file: nothing of ours
    return readFile(name.get());
}

Found<bool> GioFolderBackend::exists(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return Found<bool>::present(true);
    const int err = errno;
    if (gone(err)) return Found<bool>::present(false);
    return Found<bool>::failed(posixError(err, "looking at " + path.string()));
}

Result<std::string, Error> GioFolderBackend::store(const IconFile& icon) {
    // No usable home: nowhere to keep icons, and never below the working directory.
    if (!iconDirectory_.is_absolute()) return Error::posix(ENOENT, "no usable home folder to keep folder icons in");
    const fs::path path = iconDirectory_ / (safeName(icon.name) + "-" + digest(icon.png) + ".png");
    std::error_code ec;
    fs::create_directories(iconDirectory_, ec);
    if (ec) return Error::posix(ec.value(), "creating " + iconDirectory_.string() + ": " + ec.message());
    // A file already there with these bytes stays: folders refer to it.
    const Found<Bytes> existing = readFile(path.string());
    if (!existing.value || *existing.value != icon.png) VM_TRY(writeFile(path, icon.png));
    GError* raw = nullptr;
    GText uri(g_filename_to_uri(path.c_str(), nullptr, &raw));
    ErrorPtr error(raw);
    if (!uri) return gioError(raw, "naming " + path.string());
    return std::string(uri.get());
}

Result<void, Error> GioFolderBackend::setIcon(const fs::path& folder, const IconFile& icon) {
    const OpenFolder open = VM_TRY(OpenFolder::at(folder));
    const std::string uri = VM_TRY(store(icon));
    return setCustomIcon(open, folder, uri.c_str());
}

Result<void, Error> GioFolderBackend::removeIcon(const fs::path& folder) {
    const OpenFolder open = VM_TRY(OpenFolder::at(folder));
    return setCustomIcon(open, folder, nullptr);
}

Result<void, Error> GioFolderBackend::markAndSetIcon(const fs::path& folder, const std::string& name, const Bytes& value,
                                                     const IconFile& icon) {
    const OpenFolder open = VM_TRY(OpenFolder::at(folder));
    const int fd = open.fd();
    if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0)
        return posixError(errno, "writing " + name + " of " + folder.string());
    const Result<std::string, Error> uri = store(icon);
    Result<void, Error> set = uri ? setCustomIcon(open, folder, uri->c_str()) : Result<void, Error>(uri.error());
    // Through the descriptor: the folder may have left the Desktop meanwhile, and the mark goes with it.
    if (!set) (void)::fremovexattr(fd, name.c_str());
    return set;
}

std::optional<std::string> GioFolderBackend::storedDigest(const std::string& uri) {
    GText name(g_filename_from_uri(uri.c_str(), nullptr, nullptr));
    if (!name || !iconDirectory_.is_absolute()) return std::nullopt;
    const fs::path path = fs::path(name.get()).lexically_normal();
    if (path.parent_path() != iconDirectory_.lexically_normal() || path.extension() != ".png") return std::nullopt;
    // <scene>-<64 hexadecimal digits>.png, as `store` names them.
    const std::string stem = path.stem().string();
    const size_t dash = stem.rfind('-');
    if (dash == std::string::npos || stem.size() - dash - 1 != 64) return std::nullopt;
    const std::string sum = stem.substr(dash + 1);
    if (sum.find_first_not_of("0123456789abcdef") != std::string::npos) return std::nullopt;
    return sum;
}

void GioFolderBackend::pause(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace FolderIcons
