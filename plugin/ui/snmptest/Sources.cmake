# SNMP test dialog.
list(APPEND PART_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SnmpTestDialog.cpp
)
