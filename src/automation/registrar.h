// Applies and undoes registration scripts, such as this one:
//
//     HKCR
//     {
//         NoRemove CLSID
//         {
//             ForceRemove {...} = s 'Default value'
//             {
//                 InprocServer32 = s '%MODULE%' { val ThreadingModel = s 'Apartment' }
//             }
//         }
//     }
//
// Words are set apart by white space. %MODULE% stands for the module's path, and %PLATFORM% for win32 or win64.
// Undoing keeps a NoRemove key, and any other key under which somebody else has put one; a ForceRemove key goes with
// everything below it, also before it is written.
#pragma once

#include <windows.h>

#include <string_view>

namespace kiv {

// A malformed script gives E_INVALIDARG and changes nothing.
HRESULT ApplyScript(std::string_view script);
HRESULT UndoScript(std::string_view script);

// The text of a REGISTRY resource of this module; empty when there is none.
std::string_view ScriptResource(WORD id);

}  // namespace kiv
