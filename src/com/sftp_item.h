// One entry of a directory listing, as hosts see it.
#pragma once

#include <cstdint>

#include "automation/bstr.h"
#include "automation/com_object.h"
#include "automation/dual.h"
#include "automation/error_info.h"
#include "kivSFTP.h"

namespace kiv {

struct SftpItemData {
    Bstr name;
    // The server's long listing line.
    Bstr additionalName;
    uint64_t size = 0;
    uint32_t uid = 0;
    uint32_t gid = 0;
    uint32_t permissions = 0;
    // A DATE counts days from 30 December 1899, with the time of day as the fraction: 2.25 is six
    // in the morning of 1 January 1900. The default of zero is that first midnight, so it can't be
    // told from a time that was never set.
    DATE accessTime = 0;
    DATE modificationTime = 0;
};

class SftpItem final : public ComObject<AtomicCount, Dual<ISftpItem>, ErrorInfoFor<ISftpItem>> {
public:
    explicit SftpItem(SftpItemData data = {}) : m_data(std::move(data)) {}

    HRESULT STDMETHODCALLTYPE get_Name(BSTR* value) override;
    HRESULT STDMETHODCALLTYPE get_AdditionalName(BSTR* value) override;
    HRESULT STDMETHODCALLTYPE get_SizeLo(LONG* value) override;
    HRESULT STDMETHODCALLTYPE get_SizeHi(LONG* value) override;
    HRESULT STDMETHODCALLTYPE get_Permissions(LONG* value) override;
    HRESULT STDMETHODCALLTYPE get_AccessTime(DATE* value) override;
    HRESULT STDMETHODCALLTYPE get_ModificationTime(DATE* value) override;
    HRESULT STDMETHODCALLTYPE get_Uid(LONG* value) override;
    HRESULT STDMETHODCALLTYPE get_Gid(LONG* value) override;

private:
    // Nothing changes this after the constructor, so the getters can read it on any thread without
    // a lock.
    SftpItemData m_data;
};

}  // namespace kiv
