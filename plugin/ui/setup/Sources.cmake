# Driver setup dialog, device setup dialog and setting editor.
list(APPEND PART_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DriverSetupDialog.cpp
)
