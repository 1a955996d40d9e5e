# Driver setup dialog, device setup dialog and setting editor.
list(APPEND PART_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DriverSetupDialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DeviceSetupDialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PropertyRows.cpp
)
