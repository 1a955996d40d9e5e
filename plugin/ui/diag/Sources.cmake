# Driver information window, log window, about box, message boxes.
list(APPEND PART_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DiagnosticWindows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LogWindow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MessageBoxes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TerminalWindow.cpp
)
