// Remote names are bytes, and need not be UTF-8. Text in these tests is as Argument takes it, so "bad\xff" is the name
// whose last byte is 0xFF, and the server's files are looked at from outside Wine, which can't name them.
#include <array>
#include <cctype>
#include <cstdio>
#include <map>

#include "support/component_test.h"
#include "support/transfers.h"

namespace kiv::test {
namespace {

using testing::Contains;
using testing::EndsWith;
using testing::UnorderedElementsAre;
using Lines = std::vector<std::string>;

// As one word of a shell command, byte for byte.
std::string Word(std::string_view bytes) {
    // The $'...' quoting of bash turns each \xNN back into one byte and reads at most two hex
    // digits, so a letter after an escape stays a character of its own.
    std::string word = "$'";
    for (const char c : bytes) {
        // Room for four characters such as \xe9 and the closing zero. Without the cast a negative
        // char would widen to ffffffe9, and the cut text would read \xff.
        std::array<char, 5> escaped{};
        std::snprintf(escaped.data(), escaped.size(), "\\x%02x", static_cast<uint8_t>(c));
        word += std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '/' || c == '.' ? std::string(1, c)
                                                                                         : escaped.data();
    }
    return word + "'";
}

std::string Content(std::string_view name) {
    return Shell("cat remote/" + Word(name));
}

bool Exists(std::string_view name) {
    // Any status but 0 counts as absent, so a shell command that fails for another reason looks
    // like a missing file.
    return TryShell("test -e remote/" + Word(name)).status == 0;
}

class RemoteNames : public BothModesTest {
protected:
    RemoteNames() {
        // The map is declared below but filled before this body runs. Its contents reach printf
        // unquoted and as the format, so they must stay free of spaces, percent signs and
        // backslashes.
        for (const auto& [name, content] : kFiles)
            Shell("mkdir -p remote/tree; printf " + content + " >remote/" + Word(name));
    }

    // Latin-1, bytes that are no text at all, and the real U+FFFD that both were once read as.
    const std::map<std::string, std::string> kFiles = {
        {"tree/caf\xe9", "1"}, {"tree/bad\xff", "22"}, {"tree/bad\xef\xbf\xbd", "333"}};
};
KIV_IN_BOTH_MODES(RemoteNames);

TEST_P(RemoteNames, AListedNamePassedBackNamesTheSameFile) {
    Connect();
    // Each item's own name, as the host gets it, straight back into a method.
    std::vector<std::pair<std::wstring, LONG>> items;
    // Items are gathered across events, so a listing that comes in several parts is still counted
    // whole.
    m_events.On("AttributesData", [&](const LiveEvent& event) {
        const auto listed = ComPtr<ISftpItems>::Query(event.values[0].pdispVal);
        for (short i = 0; i < GetFrom(*listed, &ISftpItems::get_Count); ++i) {
            ComPtr<ISftpItem> item;
            Require(listed->get_Item(i, item.Put()));
            BSTR name = nullptr;
            Require(item->get_Name(&name));
            items.emplace_back(Bstr::Adopt(name).View(), GetFrom(*item, &ISftpItem::get_SizeLo));
            EXPECT_THAT(GetFrom(*item, &ISftpItem::get_AdditionalName), EndsWith(ToRemoteName(items.back().first)));
        }
    });
    EXPECT_EQ(Run(&Sftp::ListAttributes, "tree"), Error::None);
    // The handler holds items by reference, and adding to that vector while the loop below walks
    // it could invalidate the loop's iterators.
    m_events.On("AttributesData", {});
    // Drops the entries for the folder itself and its parent. No name in kFiles starts with a dot.
    std::erase_if(items, [](const auto& item) { return item.first.starts_with(L"."); });
    ASSERT_EQ(items.size(), kFiles.size());
    // The sizes 1, 2 and 3 tell the files apart: if the byte 0xFF came back as U+FFFD, GetData
    // would fetch the three bytes "333" where two were listed.
    for (const auto& [name, size] : items) {
        EXPECT_EQ(Run(&Sftp::GetData, L"tree/" + name), Error::None);
        EXPECT_EQ(Get(&Sftp::get_ListItem).size(), static_cast<size_t>(size));
    }

    // The names in the texts, in LoopItem and from RealPath are those bytes too.
    Lines names;
    // Cuts off the five characters of "tree/", which leaves "caf\xe9" of "tree/caf\xe9".
    for (const auto& [name, content] : kFiles) names.push_back(name.substr(5));
    EXPECT_EQ(Run(&Sftp::ListNames, "tree"), Error::None);
    Lines listed = SplitLines(Get(&Sftp::get_ListItem));
    std::erase_if(listed, [](const std::string& name) { return name.starts_with('.'); });
    EXPECT_THAT(listed, UnorderedElementsAre(names[0], names[1], names[2]));
    EXPECT_EQ(Run(&Sftp::ListDir, "tree"), Error::None);
    // The leading space makes the match cover the whole last column, not just the end of a longer
    // name.
    for (const std::string& name : names)
        EXPECT_THAT(SplitLines(Get(&Sftp::get_ListItem)), Contains(EndsWith(" " + name)));
    EXPECT_EQ(Run(&Sftp::LoopFiles, "tree"), Error::None);
    Lines looped;
    for (const Event& event : m_events.All("LoopItem")) looped.push_back(event.arguments[1]);
    EXPECT_THAT(looped, UnorderedElementsAre("tree/" + names[0], "tree/" + names[1], "tree/" + names[2]));

    for (const auto& [name, content] : kFiles) {
        SCOPED_TRACE(testing::PrintToString(name));
        EXPECT_EQ(Run(&Sftp::RealPath, name), Error::None);
        EXPECT_THAT(Get(&Sftp::get_ListItem), EndsWith("/" + name));
        EXPECT_EQ(Run(&Sftp::GetAttributes, name), Error::None);
        EXPECT_THAT(SplitLines(Get(&Sftp::get_ListItem)), Contains("Size " + std::to_string(content.size())));
        EXPECT_EQ(Run(&Sftp::GetData, name), Error::None);
        EXPECT_EQ(Get(&Sftp::get_ListItem), content);
    }
}

// The steps build on each other: each one works on the files as the steps before left them, so
// their order matters.
TEST_P(RemoteNames, EveryMethodSendsTheBytesOfTheName) {
    const std::string name = "tree/caf\xe9";
    const Path up = Local("up").Write("up");
    Connect();

    EXPECT_EQ(Run(&Sftp::GetFile, Local("got"), "tree/bad\xff"), Error::None);
    EXPECT_TRUE(Holds(Local("got"), "22"));
    // The remote file holds "22", so "2" shows that one byte was skipped and that nothing remains
    // of the longer local file from the step before.
    EXPECT_EQ(Run(&Sftp::GetFileAt, Local("got"), "tree/bad\xff", 1, 0, -1), Error::None);
    EXPECT_TRUE(Holds(Local("got"), "2"));
    // A local name stands U+FFFD in place of what isn't UTF-8.
    EXPECT_EQ(Run(&Sftp::GetFile, Local("folder").MakeFolder(), "tree/bad\xff"), Error::None);
    EXPECT_TRUE(Holds(Local("folder/bad\xef\xbf\xbd"), "22"));

    // The old "1" is replaced by "new", the append makes it "new+", and the write at position 0
    // changes only the first letter.
    EXPECT_EQ(Run(&Sftp::PutData, "new", name), Error::None);
    EXPECT_EQ(Run(&Sftp::AppendData, "+", name), Error::None);
    EXPECT_EQ(Run(&Sftp::PutDataAt, "N", name, 0), Error::None);
    EXPECT_EQ(Content(name), "New+");
    // Two bytes replace "New+", the append makes four, and the write at position 4 starts right at
    // the end, which gives six.
    EXPECT_EQ(Run(&Sftp::PutFile, up, name), Error::None);
    EXPECT_EQ(Run(&Sftp::AppendFile, up, name), Error::None);
    EXPECT_EQ(Run(&Sftp::PutFileAt, up, name, 4), Error::None);
    EXPECT_EQ(Content(name), "upupup");
    // The 2 is the new size, so the file is cut from "upupup" to "up".
    EXPECT_EQ(Run(&Sftp::SetAttributes, name, 2), Error::None);
    EXPECT_EQ(Content(name), "up");

    // GetData without arguments takes its name from this property. "333" rather than "22" shows
    // that the real U+FFFD was asked for.
    Set(&Sftp::put_RemotePath, "tree/bad\xef\xbf\xbd");
    EXPECT_EQ(Run(&Sftp::GetData), Error::None);
    EXPECT_EQ(Get(&Sftp::get_ListItem), "333");
    // The three calls below go through Call with no wait for an end, so each must be finished when
    // it returns. The mode under test is put back afterwards.
    Set(&Sftp::put_Blocking, true);
    Require(Call(&Sftp::RemoteOpen, "tree/bad\xef\xbf\xbd", PermRead | PermWrite));
    Require(Call(&Sftp::RemoteWrite, "9", 0, 0));
    Require(Call(&Sftp::RemoteClose));
    Set(&Sftp::put_Blocking, GetParam() == Mode::Blocking);
    EXPECT_EQ(Content("tree/bad\xef\xbf\xbd"), "933");

    // The new name comes first and the present one second, as the checks show: \xfe exists
    // afterwards and the old name is gone.
    EXPECT_EQ(Run(&Sftp::Rename, "tree/\xfe", name), Error::None);
    EXPECT_TRUE(Exists("tree/\xfe"));
    EXPECT_EQ(Run(&Sftp::DeleteFile, "tree/\xfe"), Error::None);
    EXPECT_EQ(Run(&Sftp::MakeDir, "d\xff"), Error::None);
    EXPECT_EQ(Run(&Sftp::RemoveDir, "d\xff"), Error::None);
    EXPECT_FALSE(Exists("tree/\xfe") || Exists("d\xff") || Exists(name));

    // The runs add the listed names to the folder's bytes.
    EXPECT_EQ(Run(&Sftp::MakeDir, "d\xff"), Error::None);
    // The local folder holds the one file downloaded above, whose content "22" sets it apart from
    // the "333" under the same name in tree.
    EXPECT_EQ(Run(&Sftp::PutFiles, Local("folder"), "d\xff"), Error::None);
    EXPECT_EQ(Content("d\xff/bad\xef\xbf\xbd"), "22");
    EXPECT_EQ(Run(&Sftp::GetFiles, Local("copy"), "d\xff"), Error::None);
    EXPECT_TRUE(Holds(Local("copy/bad\xef\xbf\xbd"), "22"));
    EXPECT_EQ(Run(&Sftp::DeleteFiles, "d\xff"), Error::None);
    // The folder itself stays and only its content goes. With -A a leftover dot file would show
    // too.
    EXPECT_EQ(Shell("ls -A remote/" + Word("d\xff")), "");
    EXPECT_TRUE(Exists("tree/bad\xff"));
}

}  // namespace
}  // namespace kiv::test
