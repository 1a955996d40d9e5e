# Installation dialog.
list(APPEND PART_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/InstallDialog.cpp
)
