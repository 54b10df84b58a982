# Compiler options of the project's own code, as interface targets:
#   vnd_warnings    the warning set (errors with VND_WERROR=ON)
#   vnd_sanitizers  ASan + UBSan with VND_SANITIZE=ON or VND_BUILD_FUZZ=ON (compile and link),
#                   plus libFuzzer's coverage with VND_BUILD_FUZZ=ON; empty otherwise
# vnd_use_project_options(<dir>) gives both to every target built under <dir>, so the
# components' CMakeLists need not name them; the fuzzers link what they need themselves.
include_guard(GLOBAL)

add_library(vnd_warnings INTERFACE)
target_compile_options(vnd_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
if(VND_WERROR)
  target_compile_options(vnd_warnings INTERFACE -Werror)
  # g++ 12 reports these inside libstdc++'s own inlined code (std::variant, std::string) where
  # nothing is wrong; they stay warnings.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(vnd_warnings INTERFACE -Wno-error=maybe-uninitialized -Wno-error=restrict)
  endif()
endif()

add_library(vnd_sanitizers INTERFACE)
if(VND_SANITIZE OR VND_BUILD_FUZZ)
  set(vnd_sanitize_flags -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_compile_options(vnd_sanitizers INTERFACE ${vnd_sanitize_flags})
  target_link_options(vnd_sanitizers INTERFACE ${vnd_sanitize_flags})
endif()
if(VND_BUILD_FUZZ)
  target_compile_options(vnd_sanitizers INTERFACE -fsanitize=fuzzer-no-link)
endif()

function(vnd_use_project_options dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      target_link_libraries(${t} PRIVATE vnd_warnings vnd_sanitizers)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    vnd_use_project_options(${sub})
  endforeach()
endfunction()
