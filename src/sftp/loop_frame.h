// The state of one run of GetFiles, PutFiles, DeleteFiles or LoopFiles: what is left to do, and in which order.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "sftp/attributes.h"
#include "sftp/local_files.h"
#include "sftp/outcome.h"

namespace kiv {

enum class LoopMode { LoopFiles, DeleteFiles, PutFiles, GetFiles };

// The numbers are those of the type library.
enum class ItemType : int32_t { Directory, Symlink, File };

struct LoopEntry {
    ItemType type = ItemType::Directory;
    std::wstring local{};
    // The very bytes that the server listed, which need not be UTF-8.
    std::string remote{};
    FileTimes times{};
    int32_t depth = 0;  // of the base: 0
    // Its name must not go into a path.
    bool refused = false;
    // Windows takes its local path for that of something else.
    bool collides = false;
    bool isLocalLink = false;
    // A folder that DeleteFiles comes back to, to remove it.
    bool emptied = false;
    // The true names of folders on the way here, by which a link that leads back is known. Only without MaxLevel.
    std::vector<std::string> passed{};
};

class LoopFrame {
public:
    static constexpr int32_t kDefaultMaxLevel = 5;

    // What the operation that is under way was started for.
    enum class Stage { Item, ResolveFolder, ResolveLink, Probe };

    LoopFrame(LoopMode mode, int32_t maxLevel, const std::wstring& localBase, const std::string& remoteBase);

    [[nodiscard]] bool Running() const { return !m_outcome; }
    [[nodiscard]] LoopMode Mode() const { return m_mode; }
    [[nodiscard]] static bool HasLocalSide(LoopMode mode) {
        return mode == LoopMode::GetFiles || mode == LoopMode::PutFiles;
    }
    [[nodiscard]] bool Unlimited() const { return m_maxLevel == 0; }

    // The base at first, then the entry that Advance took.
    [[nodiscard]] const LoopEntry& Current() const { return m_current; }
    // Takes the next entry: files first, then folders breadth first, then links, then emptied folders.
    [[nodiscard]] bool Advance();
    // Whether what the current entry holds belongs to the run.
    [[nodiscard]] bool MayEnter() const;

    // Whether the host has left the current entry with a local path that stands for something else.
    [[nodiscard]] bool LocalPathIsTaken() const;
    [[nodiscard]] bool LocalRenamed() const { return m_chosenLocal != m_current.local; }
    [[nodiscard]] bool RemoteRenamed() const { return m_chosenRemote != m_current.remote; }

    // These queue what the current entry holds.
    void AddListed(const std::vector<DirectoryEntry>& entries);
    [[nodiscard]] bool CollectLocalDirectory();

    // For the current entry, a folder. GetFiles makes it locally; false when it can't.
    [[nodiscard]] bool MirrorFolder() const;
    void RemoveWhenEmptied();

    // For the current entry, a link. The paths are the server's true names of the folder it is in and of its target.
    [[nodiscard]] bool HasTooManyLinks() const;
    void SetLinkFolder(std::string_view path);
    void SetLinkTarget(std::string_view path);
    // The link could not be opened as a folder.
    void RequeueAsFile();

    Outcome m_outcome;
    Stage m_stage = Stage::Item;
    bool m_listingOpened = false;
    // The current entry's paths as the host left them in LoopItem.
    std::wstring m_chosenLocal;
    std::string m_chosenRemote;
    std::string m_resolved;  // the answer to the last REALPATH
    std::optional<Result> m_postedStep;
    // The folders as the host gave them, or as the run took them from the working paths.
    std::wstring m_localFolder;
    std::string m_remoteFolder;

private:
    [[nodiscard]] std::deque<LoopEntry>& QueueFor(ItemType type);
    [[nodiscard]] LoopEntry Child(std::wstring_view localName, std::string_view remoteName, ItemType type) const;

    LoopMode m_mode;
    int32_t m_maxLevel;
    LoopEntry m_current;
    bool m_leadsBack = false;
    std::unordered_set<std::wstring> m_localNames;  // within the current entry
    std::deque<LoopEntry> m_files;
    std::deque<LoopEntry> m_dirs;
    std::deque<LoopEntry> m_links;
    std::deque<LoopEntry> m_emptied;  // the folder that was visited last comes first
};

}  // namespace kiv
