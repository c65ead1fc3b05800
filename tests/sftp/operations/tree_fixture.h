// What the tests of GetFiles, PutFiles, DeleteFiles and LoopFiles share.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "support/component_test.h"

namespace kiv::test {

using Lines = std::vector<std::string>;

// Positions of the arguments of LoopItem and LoopError.
constexpr size_t kLocalFile = 0;
constexpr size_t kRemoteFile = 1;
constexpr size_t kItemType = 2;
constexpr size_t kSkip = 3;
constexpr size_t kErrorCode = 3;

// An entry is "name" for a file, which then holds its own path, "name/" for a folder, or "name -> target" for a link.
inline void MakeTree(const Path& base, const Lines& entries) {
    std::string script = "mkdir -p " + base.Quoted() + "; cd " + base.Quoted();
    for (const std::string& entry : entries) {
        const size_t arrow = entry.find(" -> ");
        const std::string name = Path(entry.substr(0, arrow)).Quoted();
        script += "\nmkdir -p -- \"$(dirname -- " + name + ")\"; ";
        if (arrow != std::string::npos) {
            script += "ln -s " + Path(entry.substr(arrow + 4)).Quoted() + " " + name;
        } else {
            script += entry.ends_with('/') ? "mkdir -p " + name : "printf %s " + name + " >" + name;
        }
    }
    Shell(script);
}

// Everything below a folder, sorted, in the form that MakeTree takes.
inline Lines TreeOf(const Path& base) {
    return SplitLines(Shell("find " + base.Quoted() +
                            R"( -mindepth 1 -type d -printf '%P/\n' -o -type l -printf '%P -> %l\n' -o -printf '%P\n')"
                            " | LC_ALL=C sort"));
}

// Compares names and contents, and looks through links.
inline testing::AssertionResult SameTrees(const Path& first, const Path& second) {
    const CommandResult difference = TryShell("diff -r " + first.Quoted() + " " + second.Quoted());
    return testing::AssertionResult(difference.status == 0) << difference.output;
}

// The runs work on the remote folder "tree".
class TreeTest : public BothModesTest {
protected:
    // Such as "file tree/a" for each LoopItem.
    [[nodiscard]] Lines Items() const {
        Lines lines;
        for (const Event& event : m_events.All("LoopItem")) lines.push_back(Item(event));
        return lines;
    }

    // Such as "30018 file tree/a" for each LoopError.
    [[nodiscard]] Lines Errors() const {
        Lines lines;
        for (const Event& event : m_events.All("LoopError")) {
            lines.push_back(event.arguments[kErrorCode] + " " + Item(event));
        }
        return lines;
    }

    void GoOnAfterErrors() {
        m_events.On("LoopError", [](const LiveEvent& event) { event.AnswerNumber(kErrorCode, 0); });
    }

    void OnItem(const std::string& remote, const EventRecorder::Hook& hook) {
        m_events.On("LoopItem", [=](const LiveEvent& event) {
            if (event.arguments[kRemoteFile] == remote) hook(event);
        });
    }

private:
    static std::string Item(const Event& event) {
        const std::array<std::string, 3> types = {"folder ", "link ", "file "};
        return types.at(static_cast<size_t>(event.Number(kItemType))) + event.arguments[kRemoteFile];
    }
};

}  // namespace kiv::test
