/*
 * Serves the folder back end's reads and writes from public maps that tests fill in, with
 * addFolder and addEntry shaping the directory listings. Each operation named in Op first calls
 * injected, which looks up a failure registered by fail for that operation and target string and
 * counts it down. Writes that really alter state then call changed, which appends a line to log
 * and throws Killed once changesBeforeKill reaches zero, so the throw always follows a completed
 * change. setIcon keeps icon bytes under a URI built from the icon's name and digest, which
 * storedDigest parses back.
 */
#include "FolderIcons/FakeFolderBackend.h"

#include "FolderIcons/FolderIcons.h"

#include <cerrno>

namespace FolderIcons {

namespace fs = std::filesystem;

// An existing record is reused, since operator[] creates one only when missing, but the listing
// still gets another entry for the same name.
FakeFolderBackend::Folder& FakeFolderBackend::addFolder(const fs::path& dir, const std::string& name) {
    addEntry(dir, name, Entry::Kind::directory);
    return folders[dir / name];
}

void FakeFolderBackend::addEntry(const fs::path& dir, const std::string& name, Entry::Kind kind) {
    listings[dir].push_back({name, kind});
    // Non-directories go into otherPaths so exists reports them without giving them a folder
    // record.
    if (kind != Entry::Kind::directory) otherPaths.insert(dir / name);
}

void FakeFolderBackend::fail(Op op, const std::string& target, Error error, int times) {
    failures_[{op, target}] = {std::move(error), times};
}

// The count decides: negative never counts down and fails on every call, zero means spent,
// positive fails and decrements; with times 1 the first call fails, the entry drops to 0, and
// later calls succeed.
Result<void, Error> FakeFolderBackend::injected(Op op, const std::string& target) {
    const auto it = failures_.find({op, target});
    if (it == failures_.end() || it->second.second == 0) return {};
    if (it->second.second > 0) --it->second.second;
    return it->second.first;
}

void FakeFolderBackend::changed(std::string line) {
    log.push_back(std::move(line));
    // The countdown runs only while positive; starting at 2, the first change leaves 1 and the
    // second is logged and then throws.
    if (changesBeforeKill > 0 && --changesBeforeKill == 0) throw Killed{};
}

Result<void, Error> FakeFolderBackend::probe(const fs::path&) {
    if (unsupported) return *unsupported;
    return {};
}

Found<std::vector<Entry>> FakeFolderBackend::list(const fs::path& dir) {
    if (auto r = injected(Op::list, dir.string()); !r) return Found<std::vector<Entry>>::failed(r.error());
    std::vector<Entry> out;
    // Empty names and names starting with '.' are dropped, so a folder such as .hidden never
    // reaches a pass; a dir with no listing yields an empty vector.
    for (const Entry& entry : listings[dir])
        if (!entry.name.empty() && entry.name.front() != '.') out.push_back(entry);
    return Found<std::vector<Entry>>::present(std::move(out));
}

Found<Bytes> FakeFolderBackend::attribute(const fs::path& path, const std::string& name) {
    if (auto r = injected(Op::attribute, path.string() + "#" + name); !r) return Found<Bytes>::failed(r.error());
    const auto f = folders.find(path);
    // A path with no folder record is absence, not a failure.
    if (f == folders.end()) return Found<Bytes>::absent();
    const auto a = f->second.attributes.find(name);
    return a == f->second.attributes.end() ? Found<Bytes>::absent() : Found<Bytes>::present(a->second);
}

Result<void, Error> FakeFolderBackend::setAttribute(const fs::path& path, const std::string& name, const Bytes& value) {
    VM_TRY(injected(Op::setAttribute, path.string() + "#" + name));
    // A folder whose record was erased, for example moved away, makes the write fail with ENOENT
    // instead of recreating the record.
    if (!folders.count(path)) return Error::posix(ENOENT, path.string());
    folders[path].attributes[name] = value;
    changed("setAttribute " + path.string());
    return {};
}

Result<void, Error> FakeFolderBackend::removeAttribute(const fs::path& path, const std::string& name) {
    VM_TRY(injected(Op::removeAttribute, path.string() + "#" + name));
    // A missing folder or attribute succeeds and logs nothing.
    if (folders.count(path) && folders[path].attributes.erase(name)) changed("removeAttribute " + path.string());
    return {};
}

Found<Metadata> FakeFolderBackend::metadata(const fs::path& folder) {
    if (auto r = injected(Op::metadata, folder.string()); !r) return Found<Metadata>::failed(r.error());
    const auto f = folders.find(folder);
    // An unknown folder reads as default Metadata, present rather than absent.
    return Found<Metadata>::present(f == folders.end() ? Metadata{} : f->second.meta);
}

Found<Bytes> FakeFolderBackend::iconBytes(const std::string& uri) {
    if (auto r = injected(Op::iconBytes, uri); !r) return Found<Bytes>::failed(r.error());
    const auto f = files.find(uri);
    return f == files.end() ? Found<Bytes>::absent() : Found<Bytes>::present(f->second);
}

Found<bool> FakeFolderBackend::exists(const fs::path& path) {
    if (auto r = injected(Op::exists, path.string()); !r) return Found<bool>::failed(r.error());
    return Found<bool>::present(folders.count(path) > 0 || otherPaths.count(path) > 0);
}

Result<void, Error> FakeFolderBackend::setIcon(const fs::path& folder, const IconFile& icon) {
    VM_TRY(injected(Op::setIcon, folder.string()));
    if (!folders.count(folder)) return Error::posix(ENOENT, folder.string());
    // The same name and bytes give the same URI, so painting one scene twice writes the same file.
    const std::string uri = "file:///icons/" + icon.name + "-" + digest(icon.png) + ".png";
    files[uri] = icon.png;
    folders[folder].meta.customIcon = uri;
    changed("setIcon " + folder.string());
    return {};
}

Result<void, Error> FakeFolderBackend::removeIcon(const fs::path& folder) {
    VM_TRY(injected(Op::removeIcon, folder.string()));
    // Only an icon that is set is removed and logged; otherwise this succeeds without a change.
    if (folders.count(folder) && folders[folder].meta.customIcon) {
        folders[folder].meta.customIcon.reset();
        changed("removeIcon " + folder.string());
    }
    return {};
}

std::optional<std::string> FakeFolderBackend::storedDigest(const std::string& uri) {
    const std::string store = "file:///icons/";
    if (!uri.starts_with(store) || !uri.ends_with(".png") || uri.find('/', store.size()) != std::string::npos)
        return std::nullopt;
    const size_t dash = uri.rfind('-');
    if (dash == std::string::npos || dash < store.size()) return std::nullopt;
    return uri.substr(dash + 1, uri.size() - dash - 1 - 4);
}

void FakeFolderBackend::pause(std::chrono::milliseconds duration) {
    log.push_back("pause " + std::to_string(duration.count()));
    // The wait is logged before onPause runs, so a test can change folders in the middle of a
    // pass.
    if (onPause) onPause();
}

}  // namespace FolderIcons
