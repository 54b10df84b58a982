#!/usr/bin/env bash
# A layout edit is built in one pass. A scratch project holds one unit built with the project's
# vnd_unit (cmake/vnd_unit.cmake) whose private header includes its generated layout, as the
# parameter screen's pages do; the platform it compiles against is the real frame/ headers. After
# the first build its .ui is changed, the project is built once, and then Ninja must report
# nothing left to do and the object must have been compiled after the new layout header.
# usage: layout_one_pass.sh <source root> <cmake> <ninja> <c++ compiler> [compiler launcher]
set -euo pipefail
src=$1 cmake=$2 ninja=$3 cxx=$4 launcher=${5:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/vnd-layout-XXXXXX")
trap 'rm -rf "$work"' EXIT
proj=$work/src
unit=Cli_vnd99999
mkdir -p "$proj/cmake" "$proj/$unit/public/$unit" "$proj/resources/$unit"
cp "$src/cmake/vnd_unit.cmake" "$proj/cmake/"
ln -s "$src/frame" "$proj/frame"

cat >"$proj/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(layout_one_pass CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(Qt6 REQUIRED COMPONENTS Widgets PrintSupport)
set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTOUIC ON)
# The platform libraries' usage requirements, as the project's frame/ publishes them (headers
# only: the unit is an object library and nothing here links).
add_library(frame_ui INTERFACE)
target_include_directories(frame_ui INTERFACE ${CMAKE_SOURCE_DIR})
target_link_libraries(frame_ui INTERFACE Qt6::Widgets Qt6::PrintSupport)
add_library(frame_lib INTERFACE)
target_include_directories(frame_lib INTERFACE ${CMAKE_SOURCE_DIR})
add_subdirectory(Cli_vnd99999)
CMAKE
cat >"$proj/$unit/CMakeLists.txt" <<'CMAKE'
include(${CMAKE_SOURCE_DIR}/cmake/vnd_unit.cmake)
vnd_unit(Cli_vnd99999 SOURCES unit.cpp pag_scratch.h pagScratch.ui)
CMAKE
cat >"$proj/$unit/public/$unit/unit.h" <<'CPP'
#pragma once
namespace Cli_vnd99999 { const char* legenda(); }
CPP
cat >"$proj/$unit/pag_scratch.h" <<'CPP'
#pragma once
#include "ui_pagScratch.h"
CPP
cat >"$proj/$unit/unit.cpp" <<'CPP'
#include "Cli_vnd99999/unit.h"

#include "pag_scratch.h"

namespace Cli_vnd99999 {
const char* legenda() {
  static QWidget w;
  static Ui::pagScratch ui;
  ui.setupUi(&w);
  return ui.lblLegenda->text().toUtf8().constData();
}
}  // namespace Cli_vnd99999
CPP
layout() {
  cat <<UI
<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>pagScratch</class>
 <widget class="QWidget" name="pagScratch">
  <layout class="QVBoxLayout" name="layScratch">
   <item><widget class="QLabel" name="lblLegenda"><property name="text"><string>$1</string></property></widget></item>
  </layout>
 </widget>
</ui>
UI
}
layout "Primeira" >"$proj/$unit/pagScratch.ui"

args=(-S "$proj" -B "$work/build" -G Ninja -DCMAKE_MAKE_PROGRAM="$ninja" -DCMAKE_CXX_COMPILER="$cxx")
[ -n "$launcher" ] && args+=(-DCMAKE_CXX_COMPILER_LAUNCHER="$launcher")
"$cmake" "${args[@]}" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
"$ninja" -C "$work/build" >"$work/build1.log" 2>&1 || { cat "$work/build1.log"; exit 1; }

layout "Segunda" >"$proj/$unit/pagScratch.ui"
"$ninja" -C "$work/build" >"$work/build2.log" 2>&1 || { cat "$work/build2.log"; exit 1; }
echo "--- the build after the layout edit"
cat "$work/build2.log"

header=$(find "$work/build" -name ui_pagScratch.h -newer "$proj/$unit/pagScratch.ui" | head -n1)
object=$(find "$work/build" -name 'unit.cpp.o' | head -n1)
fail=0
if [ -z "$header" ] || ! grep -q Segunda "$header"; then
  echo "FAIL: the build did not regenerate ui_pagScratch.h from the edited layout"
  fail=1
elif [ ! "$object" -nt "$header" ]; then
  echo "FAIL: $object was not compiled after $header: it was built against the old layout"
  fail=1
fi
left=$("$ninja" -C "$work/build" -n)
echo "--- ninja -n"
echo "$left"
if ! grep -q 'no work to do' <<<"$left"; then
  echo "FAIL: one build after a layout edit left work to do"
  fail=1
fi
exit $fail
