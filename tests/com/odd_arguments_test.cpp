// Calls every member that the type library names with what a careless host might pass.
#include <set>

#include "com/type_reader.h"
#include "support/component_test.h"

namespace kiv::test {
namespace {

std::vector<MemberDescription> MembersOfInterface(const IID& id) {
    ComPtr<ITypeInfo> type;
    // The type library holds the description, so a member added to the interface is covered
    // without a change here.
    Require(LoadTypeLibrary()->GetTypeInfoOfGuid(id, type.Put()));
    return MembersOf(*type);
}

// Every VARIANT is `odd`, every string null and every number 0. A result is written to `result`, which may be null.
HRESULT CallBySlot(IUnknown* object, const MemberDescription& member, const VARIANT& odd, void* result) {
    // Arguments other than a VARIANT go in as a zero of pointer size, which reads as a null
    // pointer or the number 0.
    constexpr VARTYPE kPointerSized = sizeof(void*) == sizeof(int64_t) ? VT_I8 : VT_I4;
    // Sized in advance, since `addresses` points into it and growth would move the elements.
    std::vector<VARIANT> values(member.parameters.size());
    std::vector<VARIANT*> addresses;
    std::vector<VARTYPE> types;
    for (const auto& [type, text] : member.parameters) {
        // types grows by one per pass, so its size is the index of the current parameter.
        VARIANT& value = values[types.size()];
        if (type == VT_VARIANT) value = odd;
        if (text.starts_with("out retval")) value.byref = result;
        types.push_back(type == VT_VARIANT ? type : kPointerSized);
        addresses.push_back(&value);
    }
    VARIANT returned{};
    // DispCallFunc's own result tells whether the call could be made; what the member answered
    // arrives in `returned`. The offset counts within a vtable, so `object` must point to the very
    // interface that `member` was read from.
    Require(DispCallFunc(object, member.offset, CC_STDCALL, VT_ERROR, static_cast<UINT>(types.size()), types.data(),
                         addresses.data(), &returned));
    return returned.scode;
}

bool Takes(const MemberDescription& member, VARTYPE type) {
    return std::ranges::count(member.parameters, type, &ParameterDescription::type) > 0;
}

std::vector<Variant> OddVariants() {
    std::vector<Variant> odd;
    constexpr int kNoSuchType = 0x0FFF;
    for (const int type : std::initializer_list<int>{
             VT_EMPTY, VT_NULL, VT_CY, VT_BSTR, VT_DISPATCH, VT_UNKNOWN, VT_VARIANT, VT_RECORD, kNoSuchType,
             VT_ARRAY | VT_UI1, VT_ARRAY | VT_VARIANT, VT_BYREF | VT_BSTR, VT_BYREF | VT_I2, VT_BYREF | VT_I4,
             VT_BYREF | VT_DATE, VT_BYREF | VT_VARIANT, VT_BYREF | VT_DISPATCH, VT_BYREF | VT_ARRAY | VT_UI1,
             VT_BYREF | VT_ARRAY | VT_VARIANT}) {
        // Just the type tag is set, with no string, object or array made to go with it.
        odd.emplace_back().Address()->vt = static_cast<VARTYPE>(type);
    }
    for (const VARTYPE element : {VT_UI1, VT_BSTR, VT_VARIANT}) {
        // Two dimensions where a plain list has one: the first has 3 elements from -1 to 1, the
        // second starts at 5 and has none, so the array as a whole is empty.
        std::array<SAFEARRAYBOUND, 2> bounds = {{{3, -1}, {0, 5}}};
        VARIANT& matrix = *odd.emplace_back().Address();
        matrix.vt = static_cast<VARTYPE>(VT_ARRAY | element);
        matrix.parray = SafeArrayCreate(element, bounds.size(), bounds.data());
    }
    return odd;
}

class OddArguments : public ComponentTest {};

TEST_F(OddArguments, ANullResultPointerIsRefusedOrIgnored) {
    // These two getters accept the null pointer and report success; the rest must answer
    // E_POINTER.
    const std::set<std::string> ignoring = {"get Notification", "get PrivateKey"};
    ComPtr<ISftpItem> item;
    Require(CoCreateInstance(CLSID_SftpItem, nullptr, CLSCTX_INPROC_SERVER, IID_ISftpItem, item.PutVoid()));
    const std::vector<std::pair<IUnknown*, IID>> objects = {{m_sftp.Get(), IID_IkivSFTPCom},
                                                            {item.Get(), IID_ISftpItem}};
    for (const auto& [object, id] : objects) {
        for (const MemberDescription& member : MembersOfInterface(id)) {
            // Methods and setters are left to the next test.
            if (!member.name.starts_with("get ")) continue;
            EXPECT_EQ(CallBySlot(object, member, {}, nullptr), ignoring.contains(member.name) ? S_OK : E_POINTER)
                << member.name;
        }
    }
}

TEST_F(OddArguments, NullStringsAndStrangeVariantsLeaveTheComponentWorking) {
    // With these rules a path that comes out wrong can neither read nor remove anything.
    const Peer server = StartFilteredServer("OPENDIR status 3\nREMOVE status 3\nRMDIR status 3");
    // A relative local path made from an odd value then falls into the folder of the test.
    std::filesystem::current_path(Local().Native());
    // Any call may have changed the mode or the paths or ended the connection, so all of it is put
    // right before the next one.
    const auto prepare = [&] {
        Set(&Sftp::put_Blocking, true);
        if (Get(&Sftp::get_State) == Disconnected) Connect(server);
        Set(&Sftp::put_LocalPath, Local("file").Write("text"));
        Set(&Sftp::put_RemotePath, "file");
    };

    for (const MemberDescription& member : MembersOfInterface(IID_IkivSFTPCom)) {
        if (!Takes(member, VT_VARIANT) && !Takes(member, VT_BSTR)) continue;
        for (const Variant& odd : OddVariants()) {
            SCOPED_TRACE(member.name + " with type " + std::to_string(odd.Type()));
            prepare();
            // Connect is to be tried on a component that is not connected, which prepare has just
            // undone.
            if (member.name == "Connect") Require(m_sftp->Disconnect());
            // These two work on a raw remote file, so one is opened for them to get past that
            // condition.
            if (member.name == "RemoteWrite" || member.name == "RemoteRead") {
                Require(Call(&Sftp::RemoteOpen, "raw", PermRead | PermWrite | PermCreate));
            }
            VARIANT result{};
            // Other failures are fine, since the arguments make no sense.
            EXPECT_NE(CallBySlot(m_sftp.Get(), member, odd.Get(), &result), E_UNEXPECTED);
            // A state besides these two would mean that the call left an operation unfinished.
            EXPECT_THAT(Get(&Sftp::get_State), testing::AnyOf(Connected, Disconnected));
            // Without a VARIANT parameter the odd value is never passed, so further rounds would
            // repeat the same call with null strings.
            if (!Takes(member, VT_VARIANT)) break;
        }
    }
    // Shows that the component still does real work after all these calls.
    prepare();
    EXPECT_EQ(Run(&Sftp::PutData, "still working", "last"), Error::None);
    EXPECT_TRUE(Holds(Remote("last"), "still working"));
}

}  // namespace
}  // namespace kiv::test
