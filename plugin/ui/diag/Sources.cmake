# Driver information window, log window, about box, message boxes.
list(APPEND PART_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DiagnosticWindows.cpp
)
