// The SNMP test dialog that the SNMP driver's additional setup opens.
#pragma once

// Makes the SNMP driver's additional setup open the SNMP test dialog in this process. The
// driver setup dialog calls it before it shows itself; calling it again changes nothing.
void InstallSnmpTestDialog();
