// The ids of the DTM's and the channel's parameters: the one name of each,
// for the definitions beside it and for every layer above that reads or
// writes one (the channel, the DTM services, the pages).
#pragma once

// The DTM's parameters.
#define QXFDT_PARID_TAG 1u
#define QXFDT_PARID_SYSTEMLABEL 2u
#define QXFDT_PARID_DEVICE 990u
#define QXFDT_PARID_DEVICETYPE 991u
#define QXFDT_PARID_SCAN_ACTIVE 1001u
#define QXFDT_PARID_NEW_DEVICE_SYSTEMTAG 1002u
#define QXFDT_PARID_SELECTED_ADDRESS 1003u
#define QXFDT_PARID_BUS_PARAMETERS 1004u
#define QXFDT_PARID_SELECTED_DEVICE 1005u
// The channel's one parameter.
#define QXFDT_PARID_CHANNEL_TAG 1000u
