#include "com/type_reader.h"

#include <array>
#include <map>
#include <span>

#include "com/library_file.h"
#include "support/event_recorder.h"
#include "support/host.h"

namespace kiv::test {
namespace {

using Lines = std::vector<std::string>;
using FlagNames = std::map<unsigned, const char*>;

struct Documentation {
    std::string name;
    std::string help;
    std::string helpFile;
};

template <typename Source>
Documentation DocumentationOf(Source& source, int id = MEMBERID_NIL) {
    Bstr name;
    Bstr help;
    Bstr file;
    Require(source.GetDocumentation(id, name.Address(), help.Address(), nullptr, file.Address()));
    return {ToUtf8(name.View()), help.Empty() ? "" : " \"" + ToUtf8(help.View()) + "\"", ToUtf8(file.View())};
}

TYPEATTR AttributesOf(ITypeInfo& type) {
    TYPEATTR* borrowed = nullptr;
    Require(type.GetTypeAttr(&borrowed));
    const TYPEATTR attributes = *borrowed;
    type.ReleaseTypeAttr(borrowed);
    return attributes;
}

ComPtr<ITypeInfo> Referenced(ITypeInfo& type, HREFTYPE reference) {
    ComPtr<ITypeInfo> referenced;
    Require(type.GetRefTypeInfo(reference, referenced.Put()));
    return referenced;
}

ComPtr<ITypeInfo> Implemented(ITypeInfo& type, UINT index) {
    HREFTYPE reference = 0;
    Require(type.GetRefTypeOfImplType(index, &reference));
    return Referenced(type, reference);
}

std::string Words(unsigned flags, const FlagNames& names) {
    std::string words;
    for (const auto& [flag, name] : names) {
        if ((flags & flag) != 0) words += std::string(name) + " ";
    }
    return words;
}

std::string GuidText(const GUID& id) {
    std::array<wchar_t, 40> text{};
    StringFromGUID2(id, text.data(), text.size());
    return ToUtf8(text.data());
}

std::string TypeName(ITypeInfo& owner, const TYPEDESC& type) {
    static const std::map<int, std::string> kNames = {
        {VT_I2, "I2"},     {VT_I4, "I4"},           {VT_BOOL, "BOOL"},        {VT_DATE, "DATE"},
        {VT_BSTR, "BSTR"}, {VT_VARIANT, "VARIANT"}, {VT_UNKNOWN, "IUnknown*"}};
    if (type.vt == VT_PTR) return TypeName(owner, *type.lptdesc) + "*";
    if (type.vt == VT_USERDEFINED) return DocumentationOf(*Referenced(owner, type.hreftype)).name;
    return kNames.at(type.vt);
}

std::string ParameterText(ITypeInfo& owner, const ELEMDESC& parameter, const std::string& name) {
    const PARAMDESC& about = parameter.paramdesc;
    std::string text = Words(
        about.wParamFlags,
        {{PARAMFLAG_FIN, "in"}, {PARAMFLAG_FOUT, "out"}, {PARAMFLAG_FRETVAL, "retval"}, {PARAMFLAG_FOPT, "optional"}});
    text += TypeName(owner, parameter.tdesc);
    if ((about.wParamFlags & PARAMFLAG_FRETVAL) == 0 && !name.empty()) text += " " + name;
    if ((about.wParamFlags & PARAMFLAG_FHASDEFAULT) != 0) {
        Variant number;
        Require(VariantChangeType(number.Address(), &about.pparamdescex->varDefaultValue, 0, VT_I4));
        text += " = " + ValueText(number.Get());
    }
    return text;
}

MemberDescription DescribeFunction(ITypeInfo& type, const FUNCDESC& function) {
    const Documentation documentation = DocumentationOf(type, function.memid);
    const std::string kind =
        Words(function.invkind,
              {{INVOKE_PROPERTYGET, "get"}, {INVOKE_PROPERTYPUT, "put"}, {INVOKE_PROPERTYPUTREF, "putref"}});
    MemberDescription member{
        kind + documentation.name, function.memid, static_cast<size_t>(function.oVft), {}, documentation.help};

    // The member's own name comes first. The value of a property has none.
    std::array<BSTR, 16> names{};
    UINT count = 0;
    Require(type.GetNames(function.memid, names.data(), names.size(), &count));
    std::vector<std::string> texts;
    for (BSTR name : names) texts.push_back(ToUtf8(Bstr::Adopt(name).View()));
    const bool named = function.invkind == INVOKE_FUNC || function.invkind == INVOKE_PROPERTYGET;
    for (const ELEMDESC& parameter : std::span(function.lprgelemdescParam, static_cast<size_t>(function.cParams))) {
        const std::string name = named ? texts.at(member.parameters.size() + 1) : "";
        member.parameters.push_back({parameter.tdesc.vt, ParameterText(type, parameter, name)});
    }
    return member;
}

void DescribeEnum(ITypeInfo& type, Lines& lines) {
    lines.push_back("enum " + DocumentationOf(type).name);
    for (UINT index = 0; index < AttributesOf(type).cVars; ++index) {
        VARDESC* constant = nullptr;
        Require(type.GetVarDesc(index, &constant));
        lines.push_back("  " + DocumentationOf(type, constant->memid).name + " = " +
                        std::to_string(constant->lpvarValue->lVal));
        type.ReleaseVarDesc(constant);
    }
}

void DescribeClassOrInterface(ITypeInfo& type, Lines& lines) {
    const TYPEATTR about = AttributesOf(type);
    const Documentation documentation = DocumentationOf(type);
    const bool isClass = about.typekind == TKIND_COCLASS;
    lines.push_back(Words(about.wTypeFlags, {{TYPEFLAG_FCANCREATE, "creatable"},
                                             {TYPEFLAG_FDUAL, "dual"},
                                             {TYPEFLAG_FNONEXTENSIBLE, "nonextensible"}}) +
                    (isClass ? "class " : "interface ") + documentation.name + " " + GuidText(about.guid) +
                    documentation.help);
    for (UINT index = 0; isClass && index < about.cImplTypes; ++index) {
        INT flags = 0;
        Require(type.GetImplTypeFlags(index, &flags));
        lines.push_back("  " +
                        Words(static_cast<unsigned>(flags),
                              {{IMPLTYPEFLAG_FDEFAULT, "default"}, {IMPLTYPEFLAG_FSOURCE, "source"}}) +
                        DocumentationOf(*Implemented(type, index)).name);
    }
    for (const MemberDescription& member : MembersOf(type)) {
        std::string list;
        for (const auto& parameter : member.parameters) list += (list.empty() ? "" : ", ") + parameter.text;
        lines.push_back("  " + std::to_string(member.id) + " " + member.name + "(" + list + ")" + member.help);
    }
}

}  // namespace

ComPtr<ITypeLib> LoadTypeLibrary() {
    ComPtr<ITypeLib> library;
    Require(LoadTypeLibEx(LibraryFile().FullPath().c_str(), REGKIND_NONE, library.Put()));
    return library;
}

std::vector<MemberDescription> MembersOf(ITypeInfo& type) {
    const TYPEATTR about = AttributesOf(type);
    if (about.typekind == TKIND_DISPATCH && (about.wTypeFlags & TYPEFLAG_FDUAL) != 0) {
        constexpr UINT kFunctionTableView = ~0U;
        return MembersOf(*Implemented(type, kFunctionTableView));
    }
    std::vector<MemberDescription> members;
    for (UINT index = 0; index < about.cFuncs; ++index) {
        FUNCDESC* function = nullptr;
        Require(type.GetFuncDesc(index, &function));
        members.push_back(DescribeFunction(type, *function));
        type.ReleaseFuncDesc(function);
    }
    return members;
}

std::vector<std::string> Describe(ITypeLib& library) {
    TLIBATTR* about = nullptr;
    Require(library.GetLibAttr(&about));
    const Documentation documentation = DocumentationOf(library);
    Lines lines = {"library " + documentation.name + " " + GuidText(about->guid) + " " +
                   std::to_string(about->wMajorVerNum) + "." + std::to_string(about->wMinorVerNum) + " " +
                   std::to_string(about->lcid) + " " + documentation.helpFile + documentation.help};
    library.ReleaseTLibAttr(about);

    for (UINT index = 0; index < library.GetTypeInfoCount(); ++index) {
        ComPtr<ITypeInfo> type;
        Require(library.GetTypeInfo(index, type.Put()));
        (AttributesOf(*type).typekind == TKIND_ENUM ? DescribeEnum : DescribeClassOrInterface)(*type, lines);
    }
    return lines;
}

}  // namespace kiv::test
