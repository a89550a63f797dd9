# The accessibility bridge's sources, lowest layer first, named once for the
# toolkit and the tests that compile them.
set(BLUEFORM_ATSPI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AtspiText.cpp ${CMAKE_CURRENT_LIST_DIR}/AtspiTree.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AtspiInterfaces.cpp ${CMAKE_CURRENT_LIST_DIR}/AtspiObjects.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AtspiBus.cpp ${CMAKE_CURRENT_LIST_DIR}/AtspiBridge.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Accessibility.cpp)
