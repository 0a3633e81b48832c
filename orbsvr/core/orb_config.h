// The configuration step of the server child.
#pragma once

#include "config/vr_orb_config.h"

// Section "orbcfg" of config_platform.ini, read at every start.
extern VR_ORB_CFG_S stOrbCfg;

// Users, web port, time-zone offset and the platform section: 0, or -1 when a
// needed file or key is missing (the time-zone file is optional).
int VR_ORB_Ini_DevInfo();
