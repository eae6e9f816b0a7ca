# The layers of src/, checked over the include lines: every folder of src/
# that holds sources belongs to one library, and a file includes headers of
# its own folder, of the rows of folders below its own in its library, and of
# the libraries its library links (directly or through another). So nothing
# points up: not a subsystem at the program's assembly (app/), not the base,
# platform/ or the disc tools at a folder of Corvane's windows, not a folder
# of the windows at one above it or beside it in its row.
#
# The layers come from src/CMakeLists.txt (corvane_library), one entry a
# library: "<library>|<row>,<row>,...|<library it links>,...", the rows
# bottom-up, the folders of a row joined by "+". src/CMakeLists.txt checks them when it is configured;
# the test suite checks them again (cmake -P this file, with
# -DCORVANE_SOURCE_DIR=<src> -DCORVANE_LAYERS_FILE=<file that sets
# CORVANE_LAYERS, CORVANE_DISC_TOOLS and CORVANE_NOT_ON_DISCS>), so an
# include line added since then is checked too.
#
# The disc tools go onto every disc and carry nothing of Corvane's engine or
# windows: CORVANE_DISC_TOOLS holds one entry a disc tool's program or
# library, "<name>|<library it links>,...", and none of them may reach a
# library of CORVANE_NOT_ON_DISCS through its links.

cmake_policy(VERSION 3.25)

# Reads the layers' entries into the caller's scope: `libraries`, and for
# each library uses_<library>; for each folder library_of_<folder> and
# index_of_<folder> (its row in its library, from 0).
macro(corvane_read_layers layers)
  set(libraries)
  foreach(entry IN ITEMS ${layers})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 lib)
    list(GET parts 1 folders)
    list(GET parts 2 uses)
    string(REPLACE "," ";" folders "${folders}")
    string(REPLACE "," ";" uses "${uses}")
    list(APPEND libraries ${lib})
    set(uses_${lib} ${uses})
    set(index 0)
    foreach(row IN LISTS folders)
      string(REPLACE "+" ";" row "${row}")
      foreach(folder IN LISTS row)
        set(library_of_${folder} ${lib})
        set(index_of_${folder} ${index})
      endforeach()
      math(EXPR index "${index} + 1")
    endforeach()
  endforeach()
endmacro()

# Sets out to the problems found, one a line; empty when there are none.
function(corvane_check_layers source_dir layers out)
  corvane_read_layers("${layers}")

  # What each library reaches through its links.
  foreach(lib IN LISTS libraries)
    set(reach)
    set(todo ${uses_${lib}})
    while(todo)
      list(POP_FRONT todo next)
      if(NOT next IN_LIST reach)
        list(APPEND reach ${next})
        list(APPEND todo ${uses_${next}})
      endif()
    endwhile()
    set(reach_${lib} ${reach})
  endforeach()

  set(problems)
  file(GLOB_RECURSE files RELATIVE ${source_dir} ${source_dir}/*.cpp ${source_dir}/*.h)
  list(SORT files)
  foreach(file IN LISTS files)
    string(REPLACE "/" ";" path "${file}")
    list(LENGTH path depth)
    list(GET path 0 folder)
    if(depth EQUAL 1)
      list(APPEND problems "src/${file}: a file outside every library's folder")
      continue()
    endif()
    if(NOT DEFINED library_of_${folder})
      list(APPEND problems "src/${file}: src/${folder} belongs to no library")
      continue()
    endif()
    if(depth GREATER 2)
      list(APPEND problems "src/${file}: a library builds the files of its folders, not of their subfolders")
      continue()
    endif()
    set(lib ${library_of_${folder}})
    file(STRINGS ${source_dir}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/[^\"]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]+)/.*$" "\\1" target "${line}")
      if(target STREQUAL folder OR NOT DEFINED library_of_${target})
        continue()
      endif()
      set(target_lib ${library_of_${target}})
      if(target_lib STREQUAL lib)
        if(index_of_${target} LESS index_of_${folder})
          continue()
        endif()
        if(index_of_${target} EQUAL index_of_${folder})
          set(why "${target}/ stands beside ${folder}/ in ${lib}")
        else()
          set(why "${target}/ stands above ${folder}/ in ${lib}")
        endif()
      elseif(target_lib IN_LIST reach_${lib})
        continue()
      else()
        set(why "${lib} does not stand on ${target_lib}")
      endif()
      string(STRIP "${line}" line)
      list(APPEND problems "src/${file}: ${line} points up (${why})")
    endforeach()
  endforeach()
  list(JOIN problems "\n" text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Sets out to the problems found, one a line, where a disc tool's program or
# library (`tools`, entries "<name>|<library it links>,...") reaches a
# library of `forbidden` through its links (and the layers' entries); empty
# when there are none.
function(corvane_check_disc_tools layers tools forbidden out)
  corvane_read_layers("${layers}")
  set(problems)
  foreach(entry IN ITEMS ${tools})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 tool)
    list(GET parts 1 links)
    string(REPLACE "," ";" links "${links}")
    # The way to each library reached, to say it.
    set(seen)
    set(todo)
    foreach(lib IN LISTS links)
      list(APPEND todo ${lib})
      set(way_${lib} "${tool} -> ${lib}")
    endforeach()
    while(todo)
      list(POP_FRONT todo next)
      if(next IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${next})
      if(next IN_LIST forbidden)
        list(APPEND problems "${way_${next}}: a disc tool links ${next} (the disc tools link only the base, the GUI base and their own code)")
        continue()
      endif()
      foreach(lib IN LISTS uses_${next})
        if(NOT lib IN_LIST seen)
          list(APPEND todo ${lib})
          set(way_${lib} "${way_${next}} -> ${lib}")
        endif()
      endforeach()
    endwhile()
  endforeach()
  list(JOIN problems "\n" text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  include(${CORVANE_LAYERS_FILE})
  corvane_check_layers(${CORVANE_SOURCE_DIR} "${CORVANE_LAYERS}" problems)
  if(problems)
    message(FATAL_ERROR "Includes that point up the layers of src/:\n${problems}")
  endif()
  corvane_check_disc_tools("${CORVANE_LAYERS}" "${CORVANE_DISC_TOOLS}" "${CORVANE_NOT_ON_DISCS}" problems)
  if(problems)
    message(FATAL_ERROR "Disc tools that link what no disc carries:\n${problems}")
  endif()
  message(STATUS "Every include of src/ points down the layers, and the disc tools link nothing of Corvane's engine")
endif()
