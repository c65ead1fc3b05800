// The entries of one reply to a directory listing, as hosts see them.
#pragma once

#include <vector>

#include "com/sftp_item.h"

namespace kiv {

class SftpItems final : public ComObject<AtomicCount, Dual<ISftpItems>, ErrorInfoFor<ISftpItems>> {
public:
    // Only before the host has seen the collection, which any of its threads may then read.
    void Append(SftpItemData data);

    HRESULT STDMETHODCALLTYPE get_Count(short* value) override;
    HRESULT STDMETHODCALLTYPE get_Item(short index, ISftpItem** value) override;
    HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** value) override;

private:
    std::vector<ComPtr<SftpItem>> m_items;
};

}  // namespace kiv
