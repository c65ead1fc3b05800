// Numbers of the registration scripts among the resources. The resource compiler reads this too, hence the macros.
#pragma once

#define IDR_COMPONENT_SCRIPT 101
#define IDR_ITEM_SCRIPT 103
#define IDR_ITEMS_SCRIPT 105
#define IDR_TYPE_LIBRARY_SCRIPT 107
