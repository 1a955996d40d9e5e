# The polling framework: server runtime, kernel tag calls, routing index, the flush of received
# values, command hand-over and polling threads. It uses the driver framework, never the other
# way round.
list(APPEND PART_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DeviceCommands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DeviceThread.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PollScheduler.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FlushReceived.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KernelTagApi.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PollingMessages.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ServerRuntime.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ThreadsList.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VariableIndex.cpp)
