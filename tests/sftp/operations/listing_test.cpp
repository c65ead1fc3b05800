/*
 * Lists remote folders with ListNames, ListDir and ListAttributes and compares events and
 * properties with what the server's file system says. The first two deliver text, in ListItems
 * events and as a whole in the ListItem property, while ListAttributes brings item objects in
 * AttributesData events. CollectItems has to be called before the listing, since the items reach
 * the test through its handler. Filtered servers supply replies that a real folder would not give.
 */
#include "support/component_test.h"
#include "support/transfers.h"

namespace kiv::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class Listing : public BothModesTest {
protected:
    // Keeps the items of every listing from now on, by name.
    void CollectItems() {
        m_events.On("AttributesData", [this](const LiveEvent& event) {
            // The event's argument is a plain dispatch pointer. The items outlive the event
            // because m_items holds its own reference to each, and a later item of the same name
            // replaces the earlier one.
            const auto items = ComPtr<ISftpItems>::Query(event.values[0].pdispVal);
            for (short i = 0; i < GetFrom(*items, &ISftpItems::get_Count); ++i) {
                ComPtr<ISftpItem> item;
                Require(items->get_Item(i, item.Put()));
                m_items[GetFrom(*item, &ISftpItem::get_Name)] = item;
            }
        });
    }

    std::map<std::string, ComPtr<ISftpItem>> m_items;
};
KIV_IN_BOTH_MODES(Listing);

TEST_P(Listing, NamesMarkFoldersAndLongLinesAreTheServers) {
    Connect();
    Remote(kForeignName).Write("abc");
    Remote("folder").MakeFolder();

    EXPECT_EQ(Run(&Sftp::ListNames, "."), Error::None);
    // The order is up to the server, hence the unordered comparison. The slash marks folders, "."
    // and ".." included.
    EXPECT_THAT(SplitLines(Get(&Sftp::get_ListItem)),
                testing::UnorderedElementsAre("./", "../", "folder/", kForeignName));
    EXPECT_THAT(m_events.Order(), ElementsAre("StateChange", "ListItems", "StateChange", "Done"));

    EXPECT_EQ(Run(&Sftp::ListDir, "."), Error::None);
    const std::string lines = Get(&Sftp::get_ListItem);
    // Four lines: the file, the folder, "." and "..".
    EXPECT_THAT(SplitLines(lines), testing::SizeIs(4));
    EXPECT_THAT(SplitLines(lines),
                testing::Contains(testing::AllOf(testing::StartsWith("-rw"), testing::EndsWith(kForeignName))));
    EXPECT_THAT(lines, testing::EndsWith("\r\n"));
    // So short a listing fits into one event, which therefore carries the same text as the
    // property.
    EXPECT_EQ(m_events.Last("ListItems").arguments[0], lines);
}

TEST_P(Listing, ItemsCarryEveryAttribute) {
    Connect();
    // With a fixed zone, the dates expected below hold on any machine.
    Set(&Sftp::put_Timezone, ZoneUTC);
    // A hole of 4 GB and three bytes make a size with a high half of 1 and a low half of 3.
    const Path file = WriteSparse(Remote(kForeignName), kFourGigabytes, "abc");
    Shell("chmod 640 " + file.Quoted());
    SetTimes(file, 1'100'000'000, 1'000'000'000);
    CollectItems();

    EXPECT_EQ(Run(&Sftp::ListAttributes, "."), Error::None);
    EXPECT_THAT(m_events.Order(), ElementsAre("StateChange", "AttributesData", "StateChange", "Done"));
    ISftpItem& item = *m_items.at(kForeignName);
    EXPECT_EQ(GetFrom(item, &ISftpItem::get_SizeLo), 3);
    EXPECT_EQ(GetFrom(item, &ISftpItem::get_SizeHi), 1);
    // The full mode: 0100000 marks a regular file, and 640 comes from the chmod.
    EXPECT_EQ(GetFrom(item, &ISftpItem::get_Permissions), 0100640);
    EXPECT_EQ(std::to_string(GetFrom(item, &ISftpItem::get_Uid)), Shell("stat -c %u " + file.Quoted()));
    EXPECT_EQ(std::to_string(GetFrom(item, &ISftpItem::get_Gid)), Shell("stat -c %g " + file.Quoted()));
    EXPECT_EQ(DateText(GetFrom(item, &ISftpItem::get_AccessTime)), "2004-11-09 11:33:20");
    EXPECT_EQ(DateText(GetFrom(item, &ISftpItem::get_ModificationTime)), "2001-09-09 01:46:40");
    // The additional name is the server's long line, so it must be among the lines of ListItem.
    EXPECT_THAT(SplitLines(Get(&Sftp::get_ListItem)), testing::Contains(GetFrom(item, &ISftpItem::get_AdditionalName)));
}

TEST_P(Listing, AnEntryDoesNotInheritTheAttributesOfTheOneBefore) {
    // "a" is a folder with a size and one extension; "b" has no attributes at all.
    Connect(
        StartFilteredServer("READDIR#1 reply 104 00000002 "
                            "0000000161 0000000161 80000005 0000000000000007 000041ed 00000001 0000000178 0000000179 "
                            "0000000162 0000000162 00000000"));
    CollectItems();

    EXPECT_EQ(Run(&Sftp::ListAttributes, "."), Error::None);
    EXPECT_EQ(GetFrom(*m_items.at("a"), &ISftpItem::get_SizeLo), 7);
    // The 7 of "a" must not show up here: what a reply leaves out reads as 0.
    EXPECT_EQ(GetFrom(*m_items.at("b"), &ISftpItem::get_SizeLo), 0);
    EXPECT_EQ(GetFrom(*m_items.at("b"), &ISftpItem::get_Permissions), 0);
}

TEST_P(Listing, ALongOneArrivesInBatchesAndEndsUpWhole) {
    Connect();
    Shell("cd remote; seq 2000 | xargs touch");
    EXPECT_EQ(Run(&Sftp::ListNames, "."), Error::None);

    std::string batches;
    // The batches must join up without gaps or repeats, so their plain concatenation has to equal
    // the property.
    for (const Event& event : m_events.All("ListItems")) batches += event.arguments[0];
    EXPECT_GT(m_events.Count("ListItems"), 1U);
    EXPECT_TRUE(SameBytes(Get(&Sftp::get_ListItem), batches));

    auto names = SplitLines(batches);
    // Drops "./" and "../", which Names does not contain. Sorting then makes up for the server's
    // arbitrary order.
    std::erase_if(names, [](const std::string& name) { return name.starts_with('.'); });
    std::ranges::sort(names);
    EXPECT_EQ(names, Remote().Names());
}

TEST_P(Listing, AReplyWithoutEntriesIsTheEnd) {
    // Each READDIR gets this answer, so a listing that waited for an end-of-file status would go
    // on asking.
    Connect(StartFilteredServer("READDIR reply 104 00000000"));
    // An old value shows that a listing without entries still clears the property.
    Set(&Sftp::put_ListItem, "from before");
    EXPECT_EQ(Run(&Sftp::ListDir, "."), Error::None);
    EXPECT_THAT(m_events.Log({"ListItems"}), IsEmpty());
    EXPECT_EQ(Get(&Sftp::get_ListItem), "");
}

}  // namespace
}  // namespace kiv::test
