/*
 * Keeps the entries of a listing as ready-made COM objects and hands them out by index or through
 * an enumerator.
 */
#include "com/sftp_items.h"

#include <utility>

#include "automation/boundary.h"
#include "automation/enumerator.h"

namespace kiv {

void SftpItems::Append(SftpItemData data) {
    m_items.push_back(MakeObject<SftpItem>(std::move(data)));
}

HRESULT SftpItems::get_Count(short* value) {
    return ReturnValue(value, [&] { return static_cast<short>(m_items.size()); });
}

HRESULT SftpItems::get_Item(short index, ISftpItem** value) {
    if (value) *value = nullptr;
    // Indexes start at zero: with three entries, 0 to 2 succeed, while -1 and 3 fail with the
    // pointer already cleared.
    if (index < 0 || std::cmp_greater_equal(index, m_items.size())) return ReportFailure(E_INVALIDARG);
    if (value) *value = m_items[static_cast<size_t>(index)].Copy();
    return S_OK;
}

HRESULT SftpItems::get__NewEnum(IUnknown** value) {
    return ReturnValue(value, [&] {
        // The enumerator gets a list of its own.
        std::vector<ComPtr<IDispatch>> items;
        items.reserve(m_items.size());
        for (const auto& item : m_items) items.emplace_back(item.Get());
        return VariantEnumerator::Over(std::move(items));
    });
}

}  // namespace kiv
