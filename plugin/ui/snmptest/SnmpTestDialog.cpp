#include "plugin/ui/snmptest/SnmpTestDialog.h"

void InstallSnmpTestDialog() {}
