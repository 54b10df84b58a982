# Shared by the screen units:
#
#   vnd_unit(<unit> SOURCES <file>... [DEPENDS <unit>...])
#
# builds the unit as an object library that the package links. A unit's folder holds its private
# sources and layouts (every .ui there is the unit's); its public headers, what other units may
# use, live under <unit>/public/<unit>/ and are included as "<unit>/<header>". The unit compiles
# with an include path of only the platform (frame/, through an include root that holds nothing
# else), its own folder and the public headers of itself and of the units it declares in DEPENDS.
# docs/ui.md ("Unit map") lists what each unit declares.
include_guard(GLOBAL)

# GNU "unique" symbols (emitted for template statics such as Qt's meta-type data) make the
# dynamic loader refuse to unload a library; the package must really unload on dlclose, so that
# its units' finalisations run when the host lets it go.
set(VND_PACKAGE_COMPILE_OPTIONS "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(VND_PACKAGE_COMPILE_OPTIONS -fno-gnu-unique)
endif()
set(VND_PACKAGE_COMPILE_OPTIONS "${VND_PACKAGE_COMPILE_OPTIONS}" CACHE INTERNAL "")

# The platform as the units see it. The frame libraries publish the whole source root as their
# include path; a unit takes their usage requirements without it and reaches "frame/..." through
# a folder of the build tree that holds only a link to frame/.
set(VND_PLATFORM_ROOT ${CMAKE_BINARY_DIR}/vnd_platform)
file(MAKE_DIRECTORY ${VND_PLATFORM_ROOT})
file(CREATE_LINK ${CMAKE_SOURCE_DIR}/frame ${VND_PLATFORM_ROOT}/frame SYMBOLIC)
string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" _vnd_root_re "${CMAKE_SOURCE_DIR}")
add_library(vnd_unit_platform INTERFACE)
target_include_directories(vnd_unit_platform INTERFACE ${VND_PLATFORM_ROOT})
foreach(_vnd_lib frame_ui frame_lib)
  target_include_directories(vnd_unit_platform SYSTEM INTERFACE
    "$<FILTER:$<TARGET_PROPERTY:${_vnd_lib},INTERFACE_INCLUDE_DIRECTORIES>,EXCLUDE,^${_vnd_root_re}/?$>")
  target_compile_definitions(vnd_unit_platform INTERFACE $<TARGET_PROPERTY:${_vnd_lib},INTERFACE_COMPILE_DEFINITIONS>)
  target_compile_options(vnd_unit_platform INTERFACE $<TARGET_PROPERTY:${_vnd_lib},INTERFACE_COMPILE_OPTIONS>)
endforeach()
# Qt is linked directly as well: AUTOMOC and AUTOUIC look for it among the unit's libraries.
target_link_libraries(vnd_unit_platform INTERFACE Qt6::Widgets Qt6::PrintSupport)

# What the tests (which are not units) may include of the units: their folders by path from the
# source root and their generated layouts. The package passes it on to what links it in the
# build tree; no unit links it.
add_library(vnd_unit_internals INTERFACE)
target_include_directories(vnd_unit_internals INTERFACE $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}>)

# The unit map the include check reads (one line per unit: name, folder, declared units).
set(VND_UNIT_MAP ${CMAKE_BINARY_DIR}/vnd_units.txt CACHE INTERNAL "")
file(WRITE ${VND_UNIT_MAP} "")

# Records a unit (or the package) in the unit map.
function(vnd_unit_record name)
  cmake_parse_arguments(PARSE_ARGV 1 U "" "" "DEPENDS")
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  list(JOIN U_DEPENDS "," deps)
  file(APPEND ${VND_UNIT_MAP} "${name}|${folder}|${deps}\n")
endfunction()

function(vnd_unit name)
  cmake_parse_arguments(PARSE_ARGV 1 U "" "" "SOURCES;DEPENDS")
  if(U_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vnd_unit(${name}): unexpected arguments ${U_UNPARSED_ARGUMENTS}")
  endif()
  # A unit's layouts (.ui) are listed among its sources and kept in its folder, beside the code
  # that includes their headers: AUTOUIC then declares the header it writes, so a layout edit
  # rebuilds what includes it in the same build. (A layout kept elsewhere and found through
  # AUTOUIC_SEARCH_PATHS gets a declared header that uic never writes, and Ninja can link objects
  # compiled against the old layout.)
  file(GLOB layouts RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*.ui)
  foreach(src IN LISTS U_SOURCES)
    if(src MATCHES "\\.ui$")
      get_filename_component(where ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      get_filename_component(where ${where} DIRECTORY)
      if(NOT where STREQUAL CMAKE_CURRENT_SOURCE_DIR)
        message(FATAL_ERROR "vnd_unit(${name}): ${src}: a unit's layouts are kept in its folder")
      endif()
      get_filename_component(ui ${src} NAME)
      list(REMOVE_ITEM layouts ${ui})
    endif()
  endforeach()
  if(layouts)
    message(FATAL_ERROR "vnd_unit(${name}): ${layouts}: layouts of the folder missing from SOURCES")
  endif()
  add_library(${name} OBJECT ${U_SOURCES})
  set(public_root ${CMAKE_CURRENT_SOURCE_DIR}/public)
  if(NOT EXISTS ${public_root}/${name})
    message(FATAL_ERROR "vnd_unit(${name}): no public headers in ${public_root}/${name}")
  endif()
  target_include_directories(${name} PUBLIC ${public_root} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(dep IN LISTS U_DEPENDS)
    set(dep_root ${CMAKE_SOURCE_DIR}/${dep}/public)
    if(NOT EXISTS ${dep_root}/${dep})
      message(FATAL_ERROR "vnd_unit(${name}): DEPENDS ${dep}: no such unit")
    endif()
    target_include_directories(${name} PRIVATE ${dep_root})
  endforeach()
  target_link_libraries(${name} PUBLIC vnd_unit_platform)
  target_compile_options(${name} PRIVATE ${VND_PACKAGE_COMPILE_OPTIONS})
  target_include_directories(vnd_unit_internals INTERFACE
                             $<BUILD_INTERFACE:${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/include>)
  vnd_unit_record(${name} DEPENDS ${U_DEPENDS})
endfunction()
