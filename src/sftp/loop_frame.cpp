#include "sftp/loop_frame.h"

#include <algorithm>

#include "primitives/text.h"
#include "sftp/paths.h"

namespace kiv {
namespace {

// Ends a cycle on a server whose REALPATH does not resolve links.
constexpr size_t kMaxLinksInPath = 8;

// Nothing for devices, sockets and pipes.
std::optional<ItemType> Classify(uint32_t permissions) {
    constexpr uint32_t kLink = 0xA000;
    constexpr int32_t kAccessBits = 0777;
    const uint32_t type = permissions & FileAttributes::kTypeBits;
    if ((permissions & kLink) == kLink) return ItemType::Symlink;
    if (type == FileAttributes::kDirectoryBit) return ItemType::Directory;
    // Some servers send no type bits.
    if (type == FileAttributes::kRegularFileType || static_cast<int32_t>(permissions) <= kAccessBits) {
        return ItemType::File;
    }
    return std::nullopt;
}

}  // namespace

LoopFrame::LoopFrame(LoopMode mode, int32_t maxLevel, const std::wstring& localBase, const std::string& remoteBase)
    : m_localFolder(localBase),
      m_remoteFolder(remoteBase),
      m_mode(mode),
      m_maxLevel(maxLevel),
      m_current{.local = WithTrailing(ToBackslashes(localBase), L'\\'),
                .remote = WithTrailing(ToForwardSlashes(remoteBase), '/')} {}

bool LoopFrame::Advance() {
    m_stage = Stage::Item;
    m_listingOpened = false;
    m_leadsBack = false;
    m_localNames = decltype(m_localNames)();
    for (auto* queue : {&m_files, &m_dirs, &m_links, &m_emptied}) {
        if (queue->empty()) continue;
        m_current = std::move(queue->front());
        queue->pop_front();
        // Deleting must never reach what a link points to.
        if (m_mode == LoopMode::DeleteFiles && m_current.type == ItemType::Symlink) m_current.type = ItemType::File;
        // Not known any sooner, since the items before this one may have brought the alias about.
        if (m_mode == LoopMode::GetFiles && !m_current.refused)
            m_current.collides |= IsShortNameOfAnother(m_current.local);
        return true;
    }
    return false;
}

bool LoopFrame::MayEnter() const {
    return !m_leadsBack && (Unlimited() || m_current.depth == 0 || m_current.depth < m_maxLevel);
}

bool LoopFrame::LocalPathIsTaken() const {
    return !LocalRenamed() && m_current.collides;
}

void LoopFrame::AddListed(const std::vector<DirectoryEntry>& entries) {
    if (!MayEnter()) return;
    for (const DirectoryEntry& entry : entries) {
        const auto type = Classify(entry.attributes.permissions);
        if (!type || entry.name == "." || entry.name == "..") continue;
        // Where a remote name isn't UTF-8, the local one has U+FFFD: a lone surrogate would make a name that few
        // programs handle, and that Wine can't make at all. Two such names may then meet, as "a" and "A" do.
        const std::wstring localName = FromUtf8(entry.name);
        LoopEntry child = Child(localName, entry.name, *type);
        child.times = {entry.attributes.atime, entry.attributes.mtime};
        child.refused = !IsRemoteEntryName(entry.name);
        if (m_mode == LoopMode::GetFiles) {
            child.refused = child.refused || !IsLocalEntryName(localName);
            child.collides |= !child.refused && !m_localNames.insert(LocalNameKey(localName)).second;
        }
        QueueFor(*type).push_back(std::move(child));
    }
}

bool LoopFrame::CollectLocalDirectory() {
    const std::wstring folder = WithTrailing(m_current.local, L'\\');
    if (Unlimited()) {
        std::string identity = FolderIdentity(folder);
        if (m_current.isLocalLink && std::ranges::count(m_current.passed, identity) > 0) return true;
        if (!identity.empty()) m_current.passed.push_back(std::move(identity));
    }
    const auto entries = ListLocalFolder(folder);
    if (!entries) return false;
    for (const LocalEntry& entry : *entries) {
        LoopEntry child =
            Child(entry.name, ToRemoteName(entry.name), entry.isFolder ? ItemType::Directory : ItemType::File);
        child.collides |= IsMisread(child.local);
        child.isLocalLink = entry.isLink;
        QueueFor(child.type).push_back(std::move(child));
    }
    return true;
}

bool LoopFrame::MirrorFolder() const {
    return m_mode != LoopMode::GetFiles || CreateLocalDirectoryTree(m_chosenLocal);
}

void LoopFrame::RemoveWhenEmptied() {
    m_emptied.push_front({.local = m_current.local, .remote = m_chosenRemote, .emptied = true});
}

bool LoopFrame::HasTooManyLinks() const {
    return MayEnter() && m_current.passed.size() > kMaxLinksInPath;
}

void LoopFrame::SetLinkFolder(std::string_view path) {
    m_current.passed.push_back(WithTrailing(std::string(path), '/'));
}

void LoopFrame::SetLinkTarget(std::string_view path) {
    const std::string target = WithTrailing(std::string(path), '/');
    m_leadsBack = !target.empty() && std::ranges::any_of(m_current.passed, [&](const std::string& folder) {
        return folder.starts_with(target);
    });
}

void LoopFrame::RequeueAsFile() {
    m_files.push_front(m_current);
    m_files.front().type = ItemType::File;
}

std::deque<LoopEntry>& LoopFrame::QueueFor(ItemType type) {
    if (type == ItemType::File) return m_files;
    return type == ItemType::Directory ? m_dirs : m_links;
}

LoopEntry LoopFrame::Child(std::wstring_view localName, std::string_view remoteName, ItemType type) const {
    return {.type = type,
            .local = WithTrailing(m_current.local, L'\\').append(localName),
            .remote = WithTrailing(m_current.remote, '/').append(remoteName),
            .depth = m_current.depth + 1,
            .collides = m_current.collides,
            .passed = type == ItemType::File ? std::vector<std::string>() : m_current.passed};
}

}  // namespace kiv
