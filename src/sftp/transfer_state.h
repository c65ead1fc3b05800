// Everything that belongs to one SFTP operation, from its first request to its Done.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "sftp/attributes.h"
#include "sftp/line_endings.h"
#include "sftp/local_files.h"
#include "sftp/outcome.h"
#include "sftp/read_ahead.h"
#include "sftp/written_prefix.h"

namespace kiv {

class LoopFrame;

enum class OperationKind {
    Simple,
    Upload,
    Download,
    Listing,
    GetAttributes,
    SetAttributes,
    RawOpen,
    RawRead,
    RawWrite,
    RawClose,
    Extended,
};

enum class ListingMode { Names, Attributes, LongLines };

// Where in the remote file a transfer starts.
enum class StartAt { Beginning, Offset, End, WhereItStopped };

struct UploadStart {
    StartAt at = StartAt::Beginning;
    uint64_t offset = 0;
};

// The paths that a method was given. A remote path is held as the bytes that go on the wire.
struct PathArguments {
    std::optional<std::wstring> local;
    std::optional<std::string> remote;
};

// Paths, TransferMode and Resume are copied in at the start, so that no event can change a file halfway through.
struct TransferState {
    TransferState(OperationKind kind, std::shared_ptr<LoopFrame> run) : m_kind(kind), m_run(std::move(run)) {}

    // False also when the component is gone. Asked after every call into the host.
    [[nodiscard]] bool Running() const { return !m_outcome; }

    [[nodiscard]] bool NeedsRemoteSize() const {
        return m_startAt == StartAt::End || m_startAt == StartAt::WhereItStopped;
    }

    // Gives up the files at once, since frames further up the stack may keep this object for long.
    void End(Result result) {
        m_outcome = std::move(result);
        m_localFile.Reset();
        m_tempFile.reset();
        m_readAhead.reset();
    }

    OperationKind m_kind;
    Outcome m_outcome;
    // The run that started this operation and takes its result in place of the host.
    std::shared_ptr<LoopFrame> m_run;

    std::string m_remotePath;
    std::optional<std::string> m_remoteHandle;  // until its CLOSE is sent
    // Cut short by Abort. The component's own flag won't do: even a Connect that is refused clears it.
    bool m_aborted = false;

    // Uploads and downloads.
    std::wstring m_localPath;
    std::unique_ptr<TemporaryFile> m_tempFile;  // before the handle, which must be closed first
    UniqueFile m_localFile;
    StartAt m_startAt = StartAt::Beginning;
    uint64_t m_remoteOffset = 0;  // of the first byte of a download, else of the next request
    uint64_t m_total = 0;         // as Progress reports it
    std::optional<LineEndings> m_lineEndings;

    // Uploads.
    bool m_targetWasFolder = false;
    bool m_targetSized = false;  // its STAT gave the size, where an append or a resume starts
    uint64_t m_localPosition = 0;
    std::deque<uint64_t> m_progressQueue;
    WrittenPrefix m_written;
    // The result of an upload that has failed or been aborted, and waits for the last replies before it closes.
    std::optional<Result> m_ending;
    // Packets without an id since the last step, each of which may have stood for a reply that is due.
    size_t m_unnamedReplies = 0;

    // Downloads.
    std::optional<LocalKind> m_localKind;  // of the local path, when a run has just looked it up
    FileAttributes m_attributes;           // of the source, before it was opened
    uint32_t m_totalCap = 0;
    std::unique_ptr<ReadAhead> m_readAhead;

    ListingMode m_listingMode = ListingMode::LongLines;
    AttributeChange m_change;

    // An upload's block, what a raw write sends, or what a blocking raw read has gathered.
    Bytes m_data;
    uint32_t m_rawWanted = 0;
    bool m_rawAsBytes = false;
    bool m_rawGathered = false;
};

}  // namespace kiv
