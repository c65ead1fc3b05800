// The interface of a key object from another component, which a host may assign to PrivateKey.
#pragma once

#include <windows.h>

#include <oaidl.h>

// Only ExportPrivateKey is ever called; the methods before it just hold their places in the table.
struct IExternalKey : IDispatch {
    static constexpr IID kId = {0x9DEAF8CA, 0xC0BC, 0x410E, {0x87, 0x9F, 0xD1, 0x64, 0x11, 0x25, 0x74, 0xD0}};

    STDMETHOD(Unused1)() = 0;
    STDMETHOD(Unused2)() = 0;
    STDMETHOD(Unused3)() = 0;
    STDMETHOD(Unused4)() = 0;
    STDMETHOD(Unused5)() = 0;
    STDMETHOD(Unused6)() = 0;
    STDMETHOD(Unused7)() = 0;
    STDMETHOD(Unused8)() = 0;
    STDMETHOD(Unused9)() = 0;
    STDMETHOD(Unused10)() = 0;
    STDMETHOD(Unused11)() = 0;
    STDMETHOD(Unused12)() = 0;
    STDMETHOD(ExportPrivateKey)(LONG keyType, SAFEARRAY** key) = 0;
};
