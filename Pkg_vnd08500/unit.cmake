# Shared by the screen units: vnd_unit(<unit> sources...) builds the unit as an object library
# that the package links, with the screen platform and Qt.
include_guard(GLOBAL)

# The screen platform library (frame/ui). Until it is built, a small stand-in provides the
# dialog service, the handler boundary and the platform settings so the package runs.
set(VND_UI_TARGET "")
foreach(candidate frame_ui vnd_ui vnd_frame_ui ui)
  if(TARGET ${candidate})
    set(VND_UI_TARGET ${candidate})
    break()
  endif()
endforeach()
if(NOT VND_UI_TARGET)
  add_subdirectory(${CMAKE_SOURCE_DIR}/Pkg_vnd08500/ui_standin ${CMAKE_BINARY_DIR}/ui_standin)
  set(VND_UI_TARGET vnd_ui_standin)
endif()
set(VND_UI_TARGET ${VND_UI_TARGET} CACHE INTERNAL "screen platform library")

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
  target_link_libraries(${name} PUBLIC ${VND_UI_TARGET} Qt6::Widgets)
  target_compile_options(${name} PRIVATE ${VND_PACKAGE_COMPILE_OPTIONS})
  # Layouts of the unit's screens.
  set_target_properties(${name} PROPERTIES AUTOUIC_SEARCH_PATHS ${CMAKE_SOURCE_DIR}/resources/${name})
endfunction()
