#include "mutation/scenarios.h"

#include <gmock/gmock.h>

namespace kiv::test {
namespace {

using testing::UnorderedElementsAre;

constexpr const char* kTreeFiles[] = {"tree/a", "tree/\xc3\xa9.txt", "tree/sub/b"};
constexpr size_t kTreeFileSize = 1200;
constexpr size_t kResumePoint = 700;

// A few blocks, with line ends, that read the same in any code page.
const std::string kContent = [] {
    std::string text;
    for (int line = 0; line < 300; ++line) text += "line " + std::to_string(line) + "\n";
    return text;
}();

void ExpectFile(const Trial& trial, const Path& file, std::string_view content = kContent) {
    if (!trial.ResultsMustBeRight()) return;
    EXPECT_TRUE(Holds(file, content));
}

void ExpectData(const Trial& trial, const std::string& data, std::string_view content = kContent) {
    if (!trial.ResultsMustBeRight()) return;
    EXPECT_TRUE(SameBytes(data, content));
}

std::string Joined(const Trial& trial, const std::string& eventName) {
    std::string text;
    for (const Event& event : trial.Events().All(eventName)) text += event.arguments.front();
    return text;
}

void Download(Trial& trial) {
    const Path file = trial.LocalFile("file");
    if (trial.Run(&Sftp::GetFile, file, "file")) return ExpectFile(trial, file);
    // Resume trusts what a failed download leaves.
    if (file.Exists()) ExpectFile(trial, file, kContent.substr(0, static_cast<size_t>(file.Size())));
}

void ResumeDownload(Trial& trial) {
    trial.LocalFile("file").Write(kContent.substr(0, kResumePoint));
    trial.Set(&Sftp::put_Resume, true);
    trial.Set(&Sftp::put_PreserveDates, true);
    Download(trial);
}

void TransferText(Trial& trial) {
    trial.Set(&Sftp::put_TransferMode, AscII);
    const Path file = trial.LocalFile("file");
    if (trial.Run(&Sftp::GetFile, file, "file") && trial.Run(&Sftp::PutFile, file, "new")) {
        ExpectFile(trial, trial.RemoteFile("new"));
    }
}

void TransferData(Trial& trial) {
    if (trial.Run(&Sftp::PutData, kContent, "new")) ExpectFile(trial, trial.RemoteFile("new"));
    if (trial.Run(&Sftp::GetData, "file")) ExpectData(trial, GetFrom(trial.Component(), &Sftp::get_ListItem));
}

void Upload(Trial& trial) {
    trial.Set(&Sftp::put_PreserveDates, true);
    if (trial.Run(&Sftp::PutFile, trial.LocalFile("new").Write(kContent), "tree")) {
        ExpectFile(trial, trial.RemoteFile("tree/new"));
    }
}

void ResumeUpload(Trial& trial) {
    trial.Set(&Sftp::put_Resume, true);
    if (trial.Run(&Sftp::PutFile, trial.LocalFile("new").Write(kContent), "tree/a")) {
        ExpectFile(trial, trial.RemoteFile("tree/a"));
    }
}

void Append(Trial& trial) {
    if (trial.Run(&Sftp::AppendData, kContent, "file")) {
        ExpectFile(trial, trial.RemoteFile("file"), kContent + kContent);
    }
}

void List(Trial& trial) {
    if (trial.Run(&Sftp::ListNames, "tree") && trial.ResultsMustBeRight()) {
        EXPECT_THAT(SplitLines(Joined(trial, "ListItems")),
                    UnorderedElementsAre("./", "../", "a", "\xc3\xa9.txt", "link", "sub/"));
    }
    trial.Run(&Sftp::ListDir, "tree");
    trial.Run(&Sftp::ListAttributes, "tree");
}

void ChangeAttributes(Trial& trial) {
    if (trial.Run(&Sftp::GetAttributes, "file")) {
        ExpectData(trial, Joined(trial, "Attributes"), std::to_string(kContent.size()));
    }
    // With only one of the two times, the other must be fetched first.
    trial.Run(&Sftp::SetAttributes, "file", kOmitted, kOmitted, kOmitted, kOmitted, Date("2013-06-11 09:05:03"));
}

void RunSimpleCommands(Trial& trial) {
    trial.Run(&Sftp::MakeDir, "folder");
    trial.Run(&Sftp::RemoveDir, "folder");
    if (trial.Run(&Sftp::Rename, "new", "file")) ExpectFile(trial, trial.RemoteFile("new"));
    trial.Run(&Sftp::DeleteFile, "new");
    trial.Run(&Sftp::ExtendedCmd, "limits@openssh.com", "");
}

void UseRawFile(Trial& trial) {
    if (!trial.Run(&Sftp::RemoteOpen, "file", PermRead | PermWrite)) return;
    Variant result;
    const auto size = static_cast<LONG>(kContent.size());
    if (trial.Await([&] { return trial.Component().RemoteRead(0, 0, size, Argument(kOmitted), result.Address()); })) {
        ExpectData(trial, Joined(trial, "RemoteData"));
    }
    if (trial.Run(&Sftp::RemoteWrite, kContent, size, 0)) {
        ExpectFile(trial, trial.RemoteFile("file"), kContent + kContent);
    }
    trial.Run(&Sftp::RemoteClose);
}

void DownloadTree(Trial& trial) {
    const Path base = trial.LocalFile("tree").MakeFolder();
    trial.Run(&Sftp::GetFiles, base, "tree");
    EXPECT_THAT(trial.LocalFile("").Names(), UnorderedElementsAre("tree"));
    if (trial.Outcome() != Trial::kSuccess) return;
    for (const char* name : kTreeFiles) ExpectFile(trial, trial.LocalFile(name), kContent.substr(0, kTreeFileSize));
}

void UploadTree(Trial& trial) {
    trial.LocalFile("up/a").Write(kContent);
    trial.LocalFile("up/more/b").Write(kContent);
    trial.Run(&Sftp::PutFiles, trial.LocalFile("up"), "tree/sub");
    if (trial.Outcome() != Trial::kSuccess) return;
    for (const char* name : {"tree/sub/a", "tree/sub/more/b"}) ExpectFile(trial, trial.RemoteFile(name));
}

void WalkAndDeleteTree(Trial& trial) {
    trial.Run(&Sftp::LoopFiles, "tree");
    trial.Run(&Sftp::DeleteFiles, "tree");
    EXPECT_TRUE(Holds(trial.RemoteFile("file"), kContent));
}

void DoNothing(Trial& /*trial*/) {}

// Far cheaper to read than PEM under the guard heap.
std::string KeyBlob(const std::string& algorithm) {
    return StartPeer("key_blob", {{"algorithm", algorithm}}).File("file").Read();
}

Scenario Through(const std::string& kind, ProxyTypes type, const Options& options = {}) {
    return {.name = kind + " as type " + std::to_string(type),
            .play = DoNothing,
            .proxyType = type,
            .proxy = StartPeer(kind, options)};
}

}  // namespace

void MakeRemoteFiles(const Path& folder) {
    (folder / "file").Write(kContent);
    for (const char* name : kTreeFiles) (folder / name).Write(kContent.substr(0, kTreeFileSize));
    Shell("ln -s a " + (folder / "tree/link").Quoted());
}

std::vector<Scenario> ScenariosOf(const std::string& layer) {
    if (layer == "proxy") {
        return {Through("dante", ProxySocks4), Through("microsocks", ProxySocks5, {{"guarded", "yes"}}),
                Through("tinyproxy", ProxyWEBStandard, {{"guarded", "yes"}}), Through("squid", ProxyWEBNtlmAuth)};
    }
    if (layer == "identification") {
        return {{"plain", DoNothing, "deep"}, {"after a greeting", DoNothing, "deep dsa talkative"}};
    }
    if (layer == "ssh") {
        return {{"password", Upload},
                {"expired password", Download, "talkative"},
                {"prompts", Upload, "talkative zlib dsa", "keyboard-interactive"},
                {"RSA key", List, "zlib", "publickey", KeyBlob("rsa")},
                {"DSA key", ChangeAttributes, "dsa", "publickey", KeyBlob("dsa")}};
    }
    return {{"download", Download},
            {"resumed download", ResumeDownload},
            {"text", TransferText},
            {"data", TransferData},
            {"upload", Upload},
            {"resumed upload", ResumeUpload},
            {"append", Append},
            {"listings", List},
            {"attributes", ChangeAttributes},
            {"simple commands", RunSimpleCommands},
            {"raw file", UseRawFile},
            {"tree download", DownloadTree},
            {"tree upload", UploadTree},
            {"tree deletion", WalkAndDeleteTree}};
}

}  // namespace kiv::test
