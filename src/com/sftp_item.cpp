/*
 * Answers a host's property reads from the data that the item was built with. Each getter goes
 * through ReturnValue, strings leave as copies, and the unsigned numbers are cast to the signed
 * LONG of the interface.
 */
#include "com/sftp_item.h"

#include "automation/boundary.h"
#include "primitives/bytes.h"

namespace kiv {

HRESULT SftpItem::get_Name(BSTR* value) {
    return ReturnValue(value, [&] { return m_data.name.Copy(); });
}

HRESULT SftpItem::get_AdditionalName(BSTR* value) {
    return ReturnValue(value, [&] { return m_data.additionalName.Copy(); });
}

HRESULT SftpItem::get_SizeLo(LONG* value) {
    // The size goes out in halves: 5,368,709,120 bytes give 1,073,741,824 here and 1 from
    // get_SizeHi. A half of 2,147,483,648 or more arrives as a negative number.
    return ReturnValue(value, [&] { return static_cast<LONG>(LowDword(m_data.size)); });
}

HRESULT SftpItem::get_SizeHi(LONG* value) {
    return ReturnValue(value, [&] { return static_cast<LONG>(HighDword(m_data.size)); });
}

HRESULT SftpItem::get_Permissions(LONG* value) {
    return ReturnValue(value, [&] { return static_cast<LONG>(m_data.permissions); });
}

HRESULT SftpItem::get_AccessTime(DATE* value) {
    return ReturnValue(value, [&] { return m_data.accessTime; });
}

HRESULT SftpItem::get_ModificationTime(DATE* value) {
    return ReturnValue(value, [&] { return m_data.modificationTime; });
}

HRESULT SftpItem::get_Uid(LONG* value) {
    return ReturnValue(value, [&] { return static_cast<LONG>(m_data.uid); });
}

HRESULT SftpItem::get_Gid(LONG* value) {
    return ReturnValue(value, [&] { return static_cast<LONG>(m_data.gid); });
}

}  // namespace kiv
