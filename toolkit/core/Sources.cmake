# The core's sources, named once for every build that compiles them: the
# toolkit, the host tools built on their own, and the unit tests.
set(BLUEFORM_STREAMING_SOURCES # bytes to component image and back: what the host tools link
    ${CMAKE_CURRENT_LIST_DIR}/SysUtils.cpp ${CMAKE_CURRENT_LIST_DIR}/Utf8.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Streaming.cpp)
set(BLUEFORM_CORE_SOURCES # the class tables and binder, controls, forms, graphics
    ${CMAKE_CURRENT_LIST_DIR}/Classes.cpp ${CMAKE_CURRENT_LIST_DIR}/Graphics.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Controls.cpp ${CMAKE_CURRENT_LIST_DIR}/Forms.cpp)
