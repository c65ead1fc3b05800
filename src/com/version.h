// The version, for the Version property and for the resource compiler.
#pragma once

#define KIV_VERSION_NUMBERS 3, 6, 3, 148
#define KIV_VERSION_RESOURCE_TEXT "3, 6, 3, 148"
#define KIV_VERSION_TEXT L"3.6.3.148"
