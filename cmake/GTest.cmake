# GoogleTest: the system package natively, its sources for cross builds.
include(GoogleTest)
if(CMAKE_CROSSCOMPILING)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # The googletest sources define the GTest:: aliases themselves.
else()
  find_package(GTest REQUIRED)
endif()
