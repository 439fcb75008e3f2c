# Tests see the offscreen Qt platform and where the build keeps its programs.
set(KOR_TEST_ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen"
    "KOR_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data"
    "KOR_BIN_DIR=${PROJECT_BINARY_DIR}/bin")

# kor_register_tests(TARGET [LOCK name])
# Registers every test of TARGET with CTest on its own. gtest_discover_tests splits a
# list-valued property into separate arguments, so the environment is set on the
# discovered tests by a small script that CTest reads after the list of tests.
# Tests that share LOCK never run at the same time (those that start a process named
# like the core program, and those that would see it).
function(kor_register_tests target)
  cmake_parse_arguments(A "" "LOCK" "" ${ARGN})
  set(props TIMEOUT 180)
  if(A_LOCK)
    list(APPEND props RESOURCE_LOCK ${A_LOCK})
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_environment.cmake)
  file(GENERATE OUTPUT ${script} CONTENT
"foreach(t IN LISTS ${target}_TESTS)
  set_tests_properties(\"\${t}\" PROPERTIES ENVIRONMENT \"${KOR_TEST_ENVIRONMENT}\")
endforeach()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# kor_area(NAME DIR [DEPS lib...] [LOCK name])
# Makes NAME from DIR/*.cpp (an interface library while DIR has no sources yet)
# and NAME_tests from tests/DIR/*.cpp.
function(kor_area name dir)
  cmake_parse_arguments(A "" "LOCK" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${A_DEPS})
    if(EXISTS ${PROJECT_SOURCE_DIR}/${dir}/uses-qt)
      set_target_properties(${name} PROPERTIES AUTOMOC ON)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  endif()

  if(KOR_BUILD_TESTS)
    file(GLOB tsrcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${dir}/*.cpp)
    if(tsrcs)
      add_executable(${name}_tests ${tsrcs})
      target_include_directories(${name}_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
      target_link_libraries(${name}_tests PRIVATE ${name} ${KOR_TEST_LIBS_${name}} GTest::gtest GTest::gtest_main Threads::Threads)
      set_target_properties(${name}_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
      if(A_LOCK)
        kor_register_tests(${name}_tests LOCK ${A_LOCK})
      else()
        kor_register_tests(${name}_tests)
      endif()
    endif()
  endif()
endfunction()
