# Shared by the screen units: vnd_unit(<unit> sources...) builds the unit as an object library
# that the package links, with the screen platform, the library functions and Qt.
include_guard(GLOBAL)

# GNU "unique" symbols (emitted for template statics such as Qt's meta-type data) make the
# dynamic loader refuse to unload a library; the package must really unload on dlclose, so that
# its units' finalisations run when the host lets it go.
set(VND_PACKAGE_COMPILE_OPTIONS "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(VND_PACKAGE_COMPILE_OPTIONS -fno-gnu-unique)
endif()
set(VND_PACKAGE_COMPILE_OPTIONS "${VND_PACKAGE_COMPILE_OPTIONS}" CACHE INTERNAL "")

function(vnd_unit name)
  add_library(${name} OBJECT ${ARGN})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC frame_ui frame_lib Qt6::Widgets)
  target_compile_options(${name} PRIVATE ${VND_PACKAGE_COMPILE_OPTIONS})
  # Layouts of the unit's screens.
  set_target_properties(${name} PROPERTIES AUTOUIC_SEARCH_PATHS ${CMAKE_SOURCE_DIR}/resources/${name})
endfunction()
