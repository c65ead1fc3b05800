/*
 * Checks the collection of directory entries, its items and its enumerator as a COM host would use
 * them: filled by a listing, created empty, and referenced from several threads. Listing makes a
 * connection, catches the collection from an event and drops the component before it returns, so
 * what a test reads afterwards must come from objects that stand on their own. EnumeratorOf and
 * RemainingNames walk a collection by its enumerator, for comparison with a walk by index.
 */
#include <thread>

#include "support/component_test.h"

namespace kiv::test {
namespace {

using ::testing::UnorderedElementsAre;

ComPtr<IEnumVARIANT> EnumeratorOf(ISftpItems& items) {
    // get__NewEnum hands its reference to the caller, so it is adopted; one more AddRef would keep
    // the enumerator alive for good.
    const auto unknown = ComPtr<IUnknown>::Adopt(GetFrom(items, &ISftpItems::get__NewEnum));
    return ComPtr<IEnumVARIANT>::Query(unknown.Get());
}

std::vector<std::string> RemainingNames(IEnumVARIANT& enumerator) {
    std::vector<std::string> names;
    // Next returns S_FALSE when it cannot deliver the one element asked for, which ends the loop.
    // It overwrites its output without releasing what was there, so the element is emptied after
    // each pass.
    for (Variant element; enumerator.Next(1, element.Address(), nullptr) == S_OK; element = Variant()) {
        EXPECT_EQ(element.Type(), VT_DISPATCH);
        names.push_back(GetFrom(*ComPtr<ISftpItem>::Query(element.Get().pdispVal), &ISftpItem::get_Name));
    }
    return names;
}

class Items : public ComponentTest {
protected:
    // The collection outlives the component that made it.
    ComPtr<ISftpItems> Listing() {
        ComPtr<ISftpItems> items;
        m_events.Once("AttributesData",
                      [&](const LiveEvent& event) { items = ComPtr<ISftpItems>::Query(event.values[0].pdispVal); });
        Connect();
        Set(&Sftp::put_Timezone, ZoneUTC);
        EXPECT_EQ(Run(&Sftp::ListAttributes, Remote()), Error::None);
        m_sftp.Reset();
        // GoogleTest's ASSERT macros need a function that returns void, so a missing listing is
        // thrown instead.
        if (!items) throw std::runtime_error("no listing");
        return items;
    }
};

TEST_F(Items, AnItemCarriesItsEntrysNameAndAttributes) {
    const std::string name = "Žluťoučký 日本.txt";
    // 4294967301 is 2^32 + 5, so the size must come back as 1 in its high half and 5 in its low
    // half. The two dates differ so that a mix-up of access and modification time would show.
    Shell("cd remote; truncate -s 4294967301 '" + name +
          "'; chmod 640 *; touch -a -d '2001-02-03 04:05:06Z' *; touch -m -d '2013-06-11 09:05:03Z' *");
    auto items = Listing();
    ComPtr<ISftpItem> item;
    // The file's position among the entries is not fixed, so it is found by name. Running past the
    // last entry fails the ASSERT, which ends the search.
    for (short index = 0; !item || GetFrom(*item, &ISftpItem::get_Name) != name; ++index) {
        ASSERT_EQ(items->get_Item(index, item.Put()), S_OK);
    }
    items.Reset();

    EXPECT_THAT(GetFrom(*item, &ISftpItem::get_AdditionalName),
                testing::AllOf(testing::StartsWith("-rw-r-----"), testing::EndsWith(name)));
    EXPECT_EQ(GetFrom(*item, &ISftpItem::get_SizeLo), 5);
    EXPECT_EQ(GetFrom(*item, &ISftpItem::get_SizeHi), 1);
    // Octal: 0100000 marks a regular file, and 0640 is the mode that chmod set.
    EXPECT_EQ(GetFrom(*item, &ISftpItem::get_Permissions), 0100640);
    EXPECT_EQ(DateText(GetFrom(*item, &ISftpItem::get_AccessTime)), "2001-02-03 04:05:06");
    EXPECT_EQ(DateText(GetFrom(*item, &ISftpItem::get_ModificationTime)), "2013-06-11 09:05:03");
    EXPECT_EQ(std::to_string(GetFrom(*item, &ISftpItem::get_Uid)), Shell("id -u"));
    EXPECT_EQ(std::to_string(GetFrom(*item, &ISftpItem::get_Gid)), Shell("id -g"));
}

TEST_F(Items, IndexAndEnumeratorWalkTheSameEntries) {
    Shell("touch remote/a remote/b");
    auto items = Listing();
    ASSERT_EQ(GetFrom(*items, &ISftpItems::get_Count), 4);
    std::vector<std::string> names;
    ComPtr<ISftpItem> item;
    for (short index = 0; items->get_Item(index, item.Put()) == S_OK; ++index) {
        names.push_back(GetFrom(*item, &ISftpItem::get_Name));
    }
    ASSERT_THAT(names, UnorderedElementsAre(".", "..", "a", "b"));
    EXPECT_EQ(items->get_Item(4, item.Put()), E_INVALIDARG);
    EXPECT_EQ(items->get_Item(-1, item.Put()), E_INVALIDARG);
    EXPECT_EQ(items->get_Item(0, nullptr), S_OK);

    const auto enumerator = EnumeratorOf(*items);
    // From here on the enumerator has to keep the entries alive by itself.
    items.Reset();
    EXPECT_EQ(RemainingNames(*enumerator), names);
    enumerator->Reset();
    // Three of the four entries are passed, so the clone starts at the last one and must stay
    // there while the original moves on.
    EXPECT_EQ(enumerator->Skip(3), S_OK);
    ComPtr<IEnumVARIANT> clone;
    Require(enumerator->Clone(clone.Put()));
    // Added to position 3 in 32 bits, ULONG_MAX would wrap round to 2 and seem to be inside the
    // collection.
    EXPECT_EQ(enumerator->Skip(ULONG_MAX), S_FALSE);
    EXPECT_THAT(RemainingNames(*clone), testing::ElementsAre(names.back()));
}

TEST_F(Items, ThoseThatAHostCreatesAreEmpty) {
    ComPtr<ISftpItems> items;
    ComPtr<ISftpItem> item;
    Require(CoCreateInstance(CLSID_SftpItems, nullptr, CLSCTX_INPROC_SERVER, IID_ISftpItems, items.PutVoid()));
    Require(CoCreateInstance(CLSID_SftpItem, nullptr, CLSCTX_INPROC_SERVER, IID_ISftpItem, item.PutVoid()));

    EXPECT_EQ(GetFrom(*items, &ISftpItems::get_Count), 0);
    EXPECT_THAT(RemainingNames(*EnumeratorOf(*items)), testing::IsEmpty());
    EXPECT_EQ(GetFrom(*item, &ISftpItem::get_Name), "");
    EXPECT_EQ(GetFrom(*item, &ISftpItem::get_SizeLo), 0);
}

TEST(ItemReferences, AreCountedRightFromManyThreadsAtOnce) {
    constexpr int kThreads = 4;
    constexpr ULONG kEach = 2'000'000;
    const Apartment apartment;
    for (const CLSID& id : {CLSID_SftpItem, CLSID_SftpItems}) {
        ComPtr<IUnknown> object;
        Require(CoCreateInstance(id, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.PutVoid()));
        std::vector<std::jthread> threads(kThreads);
        for (auto& thread : threads) {
            thread = std::jthread([&] {
                for (ULONG count = 0; count < kEach; ++count) object->AddRef();
            });
        }
        // Destroying a jthread joins it, so the additions are finished before the count is read.
        threads.clear();
        // The count was 1 + 4 * 2,000,000, and this Release takes one off. A lost update would
        // leave it lower.
        ASSERT_EQ(object->Release(), kThreads * kEach);
        // Stops at 1, the reference that the ComPtr itself gives back.
        while (object->Release() > 1) {
        }
    }
}

}  // namespace
}  // namespace kiv::test
