// Reads the DLL's type library as a development tool would.
#pragma once

#include <windows.h>

#include <oleauto.h>

#include <string>
#include <vector>

#include "automation/com_ptr.h"

namespace kiv::test {

struct ParameterDescription {
    // VT_PTR for every pointer, and VT_USERDEFINED for an enum.
    VARTYPE type;
    // Such as "in optional VARIANT State".
    std::string text;
};

struct MemberDescription {
    // Such as "get StateText".
    std::string name;
    DISPID id;
    // In bytes, from the start of the function table.
    size_t offset;
    std::vector<ParameterDescription> parameters;
    std::string help;
};

ComPtr<ITypeLib> LoadTypeLibrary();

// The members that an interface adds to IDispatch, in the order of its function table.
std::vector<MemberDescription> MembersOf(ITypeInfo& type);

// The whole library, a line for each type and each member.
std::vector<std::string> Describe(ITypeLib& library);

}  // namespace kiv::test
