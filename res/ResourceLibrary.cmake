# Builds the resource library zadezir.dll from zadezir.rc with the MinGW binutils:
# windres compiles the script to a COFF object, ld links it into a DLL without code
# or entry point. The DLL lands beside the program, where the program looks for it.
find_program(KOR_WINDRES x86_64-w64-mingw32-windres REQUIRED)
find_program(KOR_MINGW_LD x86_64-w64-mingw32-ld REQUIRED)
# windres needs a C preprocessor; the MinGW compiler is not required, the host's will do.
find_program(KOR_RC_CPP cpp REQUIRED)

set(kor_rc_object ${CMAKE_CURRENT_BINARY_DIR}/zadezir.res.o)
set(kor_rc_dll ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/zadezir.dll)

add_custom_command(
  OUTPUT ${kor_rc_object}
  COMMAND ${KOR_WINDRES}
          --preprocessor=${KOR_RC_CPP}
          --preprocessor-arg=-xc
          --preprocessor-arg=-DRC_INVOKED
          -I ${CMAKE_CURRENT_SOURCE_DIR}
          -O coff
          -i ${CMAKE_CURRENT_SOURCE_DIR}/zadezir.rc
          -o ${kor_rc_object}
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/zadezir.rc
          ${CMAKE_CURRENT_SOURCE_DIR}/resource.h
          ${CMAKE_CURRENT_SOURCE_DIR}/rcstyles.h
          ${CMAKE_CURRENT_SOURCE_DIR}/icon/KorUtility.ico
  COMMENT "Compiling the resource script zadezir.rc"
  VERBATIM)

add_custom_command(
  OUTPUT ${kor_rc_dll}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
  COMMAND ${KOR_MINGW_LD} --dll -e 0 --no-insert-timestamp -o ${kor_rc_dll} ${kor_rc_object}
  DEPENDS ${kor_rc_object}
  COMMENT "Linking the resource library zadezir.dll"
  VERBATIM)

add_custom_target(zadezir ALL DEPENDS ${kor_rc_dll})

# The resource tests read the built library.
if(TARGET platform_resources_tests)
  add_dependencies(platform_resources_tests zadezir)
endif()
