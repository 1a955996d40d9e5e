# SNMP test dialog.
list(APPEND PART_SOURCES
)
